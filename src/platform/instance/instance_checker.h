#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QLocalServer;

// Keeps one resident instance per user and display session.
//
// The start lock is an exclusive flock on "<key>.lock" in the per-user runtime directory;
// it serialises the start-up of several instances until the first has published itself.
// Publishing takes a second flock, on "<key>.run", for the rest of the process's life, and
// listens on the socket "<key>.sock" beside it, through which later starts wake this one.
// The kernel drops both locks when the process ends, however it ends, so a socket file left
// behind by a crash is only a dead file: the next start finds no lock and replaces it.
//
// The key is the instance name, the user and the display, so two X sessions of one user
// (and test suites run side by side) each have their own resident instance.
class CInstanceChecker : public QObject
{
    Q_OBJECT

public:
    // `directory`: where the lock and socket live; empty for RuntimeDirectory().
    explicit CInstanceChecker(const QString& name, const QString& directory = QString());
    ~CInstanceChecker() override;

    // Waits, without limit, until this process holds the start lock. False only when the
    // lock file cannot be opened (no usable runtime directory): the instance then runs
    // unguarded.
    bool TakeStartLock();
    void ReleaseStartLock();
    bool HoldsStartLock() const { return m_startLockFd >= 0; }

    // Whether an instance has published itself and still runs.
    bool IsRunning() const;

    // Makes this instance the one that later starts find and wake, then gives up the start
    // lock. `onWake` runs for each wake request, in this process's event loop; the waking
    // process hears back only after it has returned. False when another instance has
    // published first or the socket cannot be made (the start lock is then kept, so later
    // starts wait until this instance ends).
    // `onWake` is given the request's argument (empty for a plain wake).
    bool PublishMainWindow(std::function<void(const QByteArray& argument)> onWake);
    bool PublishMainWindow(std::function<void()> onWake);

    // Asks the published instance to wake and waits until it has handled the request; gives
    // up the start lock in every case. False when no instance answered. `argument` (a short
    // word or two of letters, digits and spaces) travels with the request.
    bool WakeRunningInstance(const QByteArray& argument = QByteArray());

    QString Key() const { return m_strKey; }
    QString LockPath() const;
    QString RunPath() const;
    QString SocketPath() const;

    // $XDG_RUNTIME_DIR; without one, a directory of our own under the temporary directory,
    // made for this user alone (mode 0700) and refused when someone else owns it. Empty
    // when neither can be used.
    static QString RuntimeDirectory();
    // The instance name with the user and the display (the X display, or the Wayland
    // display in a Wayland session), reduced to characters safe in a file name.
    static QString MakeKey(const QString& name);

    // The request and the answer on the socket.
    static constexpr char kWakeRequest[] = "0x800B\n";
    // A request with an argument: "0x800B <argument>\n".
    static constexpr int kMaxArgument = 32;
    static constexpr char kWakeAnswer[] = "0\n";

private:
    void OnNewConnection();

    QString m_strName;
    QString m_strKey;
    QString m_strDirectory;
    int m_startLockFd = -1;
    int m_runLockFd = -1;
    std::unique_ptr<QLocalServer> m_server;
    std::function<void(const QByteArray&)> m_onWake;
};
