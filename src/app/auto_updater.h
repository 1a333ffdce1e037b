#pragma once

#include <QString>
#include <functional>

// One update check: compares the version that the service announces with the file version
// of our own executable and, when the announced one is newer, hands over to the update
// client "AUClient" in the program's directory. The client is first asked whether to update
// ("/Code", waited for; exit code 0 means yes) and then started to do it ("/TimerIntro
// /TimerFinal", not waited for); the main window is then asked to close, which only hides it.
class CAutoUpdater
{
public:
    static constexpr char kClientName[] = "AUClient";

    // `programDirectory`: where the update client lives (and its working directory);
    // `ownExecutable`: the file whose version is ours; `closeMainWindow`: the main window's
    // close request.
    CAutoUpdater(QString programDirectory, QString ownExecutable,
                 std::function<void()> closeMainWindow);
    virtual ~CAutoUpdater() = default;

    // True when the update client was started for installing and the main window was asked
    // to close.
    bool CheckForUpdate(const QString& announced);
    // 8 when `announced` is newer than our own version, 6 when it is not or cannot be
    // compared, 5 when our own version cannot be read.
    int CompareWithOwnVersion(const QString& announced);

    // 1 when `first` is newer, -1 when `second` is, 0 when equal; -21 when `first` is not a
    // version text, -22 when `second` is not. A version text is one to four parts of decimal
    // digits separated by "." (empty parts between dots are skipped); missing parts are 0.
    static int CompareVersions(const QString& first, const QString& second);
    // "a.b.c.d", or "a.b" when c and d are 0, or empty when all four are 0 or the file
    // carries no version.
    static QString GetFileVersionText(const QString& path);

private:
    QString m_strDirectory;
    QString m_strOwnExecutable;
    std::function<void()> m_closeMainWindow;
};
