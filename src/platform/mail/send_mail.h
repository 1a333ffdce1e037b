#pragma once

#include <QString>
#include <QStringList>
#include <chrono>

// A new message in the user's mail client, with files attached, through xdg-email (found
// on PATH when the message is sent). The user addresses and sends it in the client's own
// window.
class CSendMail
{
public:
    // A message holds at most this many attachments.
    static constexpr int kMaxAttachments = 256;
    // How long Send waits for xdg-email to report. Some clients run in its foreground: one
    // still running after this long has been started.
    static constexpr std::chrono::milliseconds kClientWait{5000};

    virtual ~CSendMail() = default;

    // Appends an attachment; false (nothing added) when the message is full.
    bool AddAttachment(const QString& path);
    int LastIndex() const { return static_cast<int>(m_paths.size()) - 1; }
    const QStringList& Attachments() const { return m_paths; }

    // Send's results besides 0 and xdg-email's own exit statuses.
    static constexpr int kNoAttachment = -1;
    static constexpr int kNoXdgEmail = -2;
    // xdg-email's exit status when it finds no mail client to hand the message to.
    static constexpr int kNoMailClient = 3;

    // Runs xdg-email with the subject, the note text and the attachments, without a shell.
    // 0 when the mail client was started; kNoAttachment when the message has none (a
    // message without one is never offered); kNoXdgEmail when xdg-email is not on PATH or
    // cannot be run; otherwise xdg-email's exit status (2: a file is missing,
    // kNoMailClient, 4: the client failed), or 4 when it was killed.
    int Send(std::chrono::milliseconds wait = kClientWait);

    QString m_strSubject;
    QString m_strNoteText;

private:
    QStringList m_paths;
};
