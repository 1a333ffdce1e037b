#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <csignal>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

// Makes writes to a profile fail the way a user's machine makes them fail, and undoes it:
//  "little room": files of this process may not grow past the profile's size plus a little
//                 (a nearly full disk);
//  "no room":     no file of this process may grow past a byte (a full disk);
//  "read-only folder", "read-only file": the profile's folder or the file itself lose their
//                 write permission.
// Run as root, the permissions bind only once the override of file permissions is dropped
// from this thread's effective capabilities, which End() gives back.
class WriteFailure
{
public:
    WriteFailure(QString cause, QString profilePath, qint64 profileSize)
        : m_cause(std::move(cause)), m_path(std::move(profilePath)), m_size(profileSize)
    {
    }
    ~WriteFailure() { End(); }
    WriteFailure(const WriteFailure&) = delete;
    WriteFailure& operator=(const WriteFailure&) = delete;

    // False when the failure cannot be had here (the writes would go through).
    bool Begin()
    {
        End();
        if (m_cause == "little room" || m_cause == "no room") {
            getrlimit(RLIMIT_FSIZE, &m_limit);
            m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
            rlimit lower = m_limit;
            lower.rlim_cur = m_cause == "no room" ? 1 : rlim_t(m_size + 200);
            m_active = setrlimit(RLIMIT_FSIZE, &lower) == 0;
            return m_active;
        }
        const QString target = m_cause == "read-only folder" ? QFileInfo(m_path).path() : m_path;
        m_target = target;
        m_permissions = QFile::permissions(target);
        QFile::setPermissions(target,
                              m_permissions & ~(QFileDevice::WriteOwner | QFileDevice::WriteUser |
                                                QFileDevice::WriteGroup | QFileDevice::WriteOther));
        m_active = true;
        DropOverride();
        // Whether the folder now refuses a new file, or the file its writer.
        const QString probe = QFileInfo(m_path).path() + "/probe";
        QFile file(m_cause == "read-only folder" ? probe : m_path);
        if (file.open(m_cause == "read-only folder" ? QIODevice::WriteOnly : QIODevice::Append)) {
            file.close();
            QFile::remove(probe);
            End();
            return false;
        }
        return true;
    }

    void End()
    {
        if (!m_active) {
            return;
        }
        m_active = false;
        if (m_target.isEmpty()) {
            setrlimit(RLIMIT_FSIZE, &m_limit);
            std::signal(SIGXFSZ, m_oldHandler);
            return;
        }
        RestoreOverride();
        QFile::setPermissions(m_target, m_permissions);
        m_target.clear();
    }

private:
    void DropOverride()
    {
        if (geteuid() != 0 || syscall(SYS_capget, &m_header, m_saved) != 0) {
            return;
        }
        __user_cap_data_struct lowered[2] = {m_saved[0], m_saved[1]};
        for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
            lowered[cap / 32].effective &= ~(1u << (cap % 32));
        }
        m_dropped = syscall(SYS_capset, &m_header, lowered) == 0;
    }

    void RestoreOverride()
    {
        if (m_dropped) {
            syscall(SYS_capset, &m_header, m_saved);
            m_dropped = false;
        }
    }

    QString m_cause;
    QString m_path;
    qint64 m_size;
    bool m_active = false;
    rlimit m_limit{};
    void (*m_oldHandler)(int) = SIG_DFL;
    QString m_target;
    QFileDevice::Permissions m_permissions;
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_dropped = false;
};
