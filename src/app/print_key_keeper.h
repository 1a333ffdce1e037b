#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <vector>

class IHotKey;
class IKeyTakeover;
class IMessages;
class INotifier;
class Profile;

// Keeps the PrintScreen key while the profile asks for it ("Key" = 1), and tells the truth
// about it: another program may hold the key (a desktop's screenshot tool), so the grab is
// tried again whenever the key may have been freed, the user is told once per start how to
// get the key, and on desktops where it can be undone the desktop's own binding is handed to
// us after the user has agreed to exactly what changes. The binding the desktop had is kept
// in the profile until switching the key off gives it back.
class CPrintKeyKeeper : public QObject
{
    Q_OBJECT

public:
    struct Parts
    {
        Profile* profile = nullptr;    // required
        IMessages* messages = nullptr; // required: the confirmation
        IHotKey* hotKey = nullptr;     // null: the key is never taken
        INotifier* notifier = nullptr; // null: nothing is said
        // The desktop's ways to give us the key, this session's only (not owned).
        std::vector<IKeyTakeover*> takeovers;
        // What a desktop shortcut runs to open a capture, as the user would type it.
        QString captureCommand = QStringLiteral("quorvel --capture");
        // How often the grab is tried again while the key is held elsewhere.
        int retryIntervalMs = 60000;
        // How long a desktop may take to let the key go after a takeover.
        int takeoverWaitMs = 5000;
        // In a Wayland session, how to bind the capture command on this desktop: said once,
        // at the first start where the key cannot be had from the desktop. Empty elsewhere.
        QString bindingHint;
    };

    static constexpr const char* kTitle = "PrintScreen is used by another program";
    // The answer to "ask the desktop for the key?", kept in the profile beside "Key".
    enum class DesktopAnswer
    {
        NotAsked = 0,
        Yes = 1,
        No = 2
    };

    explicit CPrintKeyKeeper(Parts parts, QObject* parent = nullptr);
    ~CPrintKeyKeeper() override;

    // At start: takes the key when the profile asks for it, and says so when it cannot.
    void Start();
    // At the end: lets the key go. A desktop binding handed to us stays ours.
    void Stop();
    // "Open on PrintScreen Key": off while the key is ours (giving a desktop's binding
    // back), otherwise on, offering a takeover when another program holds the key.
    void SwitchFromMenu();
    // The key may be free now (the menu opens, the keymap changed, a minute passed).
    void Retry();

    // The key reaches the program: its own grab, or a desktop binding that runs the capture.
    bool IsHeld() const;
    // What the menu's check mark shows: the profile asks for the key and the key is ours.
    bool IsChecked() const;
    // Empty, or what the icon's tooltip adds while the key is wanted but not ours.
    QString TooltipNote() const;
    // Whether the user has been told in this run that the key is held elsewhere, or how to
    // bind the capture command instead.
    bool HasTold() const { return m_bTold; }
    DesktopAnswer Answer() const;

signals:
    // IsHeld() or TooltipNote() may have changed.
    void Changed();

private:
    bool Wanted() const;
    void SetWanted(bool on);
    bool TryGrab();
    bool DesktopGrants() const;
    // Asks whether the desktop may be asked for the key, and keeps the answer.
    bool AskForDesktopKey();
    void SetAnswer(DesktopAnswer answer);
    void DesktopAnswered();
    void TellBindingHint(bool always);
    void Refused(bool answeringMenu);
    IKeyTakeover* Applicable() const;
    IKeyTakeover* ById(const QString& id) const;
    bool OfferTakeover(IKeyTakeover* takeover);
    void WaitForKey(bool desktopRunsCommand);
    void GiveBack();
    void Tell(const QString& body, bool withTakeover, const QString& title = QString());
    void UpdateTimer();

    Parts m_parts;
    QTimer m_retry;
    QTimer m_wait;
    int m_nWaitLeft = 0;
    bool m_bTold = false;
    bool m_bStopped = false;
    bool m_bDeclinedSeen = false;
};
