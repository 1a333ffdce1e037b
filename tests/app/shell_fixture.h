#pragma once

#include "app/base_dialog.h"
#include "platform/hotkey/hot_key.h"
#include "platform/profile/profile.h"
#include "service/sign_in_prompt.h"
#include "settings/run_at_startup.h"
#include "support/recording_messages.h"
#include "support/recording_notifier.h"
#include "ui/command_target.h"

#include <QTemporaryDir>
#include <functional>

// A hot key that the test presses itself; it can be told to refuse, as when another
// program holds PrintScreen.
class StandInHotKey : public IHotKey
{
public:
    bool Register() override
    {
        ++registrations;
        m_bRegistered = !refuse;
        m_bRefusedByOther = refuse && !noDisplay;
        return m_bRegistered;
    }
    void Unregister() override
    {
        if (m_bRegistered) {
            ++unregistrations;
        }
        m_bRegistered = false;
    }
    bool IsRegistered() const override { return m_bRegistered; }
    bool IsHeldByOther() const override { return m_bRefusedByOther; }
    void Press()
    {
        if (m_bRegistered) {
            Pressed();
        }
    }

    bool refuse = false;
    // Refused for want of a display rather than by another program.
    bool noDisplay = false;
    int registrations = 0;
    int unregistrations = 0;

private:
    bool m_bRegistered = false;
    bool m_bRefusedByOther = false;
};

// Counts the sign-in prompts and cancels each.
class CountingSignIn : public ISignInPrompt
{
public:
    int PromptSignIn(CInetComm*, const QString&, const QString&) override
    {
        ++prompts;
        return 3;
    }
    int prompts = 0;
};

// The main window without an editor: its capture only counts.
class ShellWindow : public CBaseDialog
{
public:
    explicit ShellWindow(Collaborators parts) : CBaseDialog(std::move(parts)) {}

    void StartCapture() override
    {
        ++captureRequests;
        requestedTypes << m_nRequestedCaptureType;
        CBaseDialog::StartCapture();
        if (atScreenCopy) {
            atScreenCopy(); // where the editor copies the screen
        }
    }
    // What DoModal() does before its loop.
    void Initialise()
    {
        OnCreate();
        OnInitDialog();
    }
    using CBaseDialog::m_projects;
    using CBaseDialog::OnCancel;

    int captureRequests = 0;
    QList<int> requestedTypes; // the crop preset each capture was asked for (0: profile's)
    std::function<void()> atScreenCopy;
};

struct ShellFixture
{
    QTemporaryDir dir;
    Profile profile{dir.filePath(QStringLiteral("config"))};
    AcceleratorTarget accelerators;
    RecordingMessages messages;
    RecordingNotifier notifier;
    StandInHotKey hotKey;
    CountingSignIn signIn;
    settings::StartupRegistration startup{dir.filePath(QStringLiteral("config")),
                                          QStringLiteral("/opt/quorvel/quorvel")};

    CBaseDialog::Collaborators Parts()
    {
        CBaseDialog::Collaborators parts;
        parts.profile = &profile;
        parts.accelerators = &accelerators;
        parts.messages = &messages;
        parts.hotKey = &hotKey;
        parts.signIn = &signIn;
        parts.notifier = &notifier;
        parts.startup = startup;
        // No service answers here: a closed loopback port.
        parts.service.hosts = {{QStringLiteral("127.0.0.1"), 9}};
        parts.service.hasNetwork = [] { return true; };
        parts.service.limits.connectSeconds = 2;
        return parts;
    }
};
