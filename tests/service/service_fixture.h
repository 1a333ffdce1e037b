/*
 * Gives service tests a temporary profile, scripted prompts and a context that points at a
 * loopback HTTP server. A test stores host and credentials with UseServer(), or with Configure()
 * and SignedIn(), and passes Context() to the code under test. The context holds pointers to the
 * fixture's members, so the fixture has to outlive whatever uses it.
 */
#pragma once

#include "platform/profile/profile.h"
#include "service/credentials.h"
#include "service/inet_comm.h"
#include "service/proxy_credentials_prompt.h"
#include "service/sign_in_prompt.h"
#include "settings/profile_keys.h"
#include "support/recording_messages.h"
#include "support/test_http_server.h"

#include <QList>
#include <QTemporaryDir>
#include <memory>
#include <optional>

// Answers the sign-in prompt from a script: each entry either confirms the given values
// (stored, as the real dialog does) or cancels; an exhausted script cancels.
class ScriptedSignIn : public ISignInPrompt
{
public:
    struct Shown
    {
        QString user;
        QString password;
    };
    struct Reply
    {
        // A default Reply therefore cancels.
        bool confirm = false;
        QString user;
        QString password;
    };

    explicit ScriptedSignIn(Profile& profile) : m_profile(profile) {}

    // Returns 0 for a confirmed entry and 3 for a cancel. A cancelling entry is used up as well,
    // so the script {cancel, confirm} gives 3, then 0, then 3 again once it is empty.
    int PromptSignIn(CInetComm*, const QString& user, const QString& password) override
    {
        shown.append({user, password});
        if (replies.isEmpty() || !replies.front().confirm) {
            if (!replies.isEmpty()) {
                replies.removeFirst();
            }
            return 3;
        }
        const Reply reply = replies.takeFirst();
        StoreCredentials(m_profile, reply.user, reply.password);
        return 0;
    }

    QList<Shown> shown;
    QList<Reply> replies;

private:
    Profile& m_profile;
};

class ScriptedProxyPrompt : public IProxyCredentialsPrompt
{
public:
    // Both values are filled in whatever sendAgain says.
    bool AskProxyCredentials(QString& user, QString& password) override
    {
        ++asked;
        user = QStringLiteral("proxy-user");
        password = QStringLiteral("proxy-pass");
        return sendAgain;
    }
    int asked = 0;
    bool sendAgain = true;
};

// A profile in a temporary directory, the recording collaborators, and a context whose
// configured host and both built-in hosts are the given loopback server.
struct ServiceFixture
{
    // The order of these members matters: the profile needs the directory's path and signIn needs
    // the profile. Destruction runs backwards, so the directory goes last.
    QTemporaryDir dir;
    Profile profile{dir.path()};
    RecordingMessages messages;
    ScriptedSignIn signIn{profile};
    ScriptedProxyPrompt proxy;

    ServiceContext Context(const TestHttpServer& server)
    {
        ServiceContext context;
        context.profile = &profile;
        context.messages = &messages;
        context.signIn = &signIn;
        context.proxyPrompt = &proxy;
        context.hosts = {{QStringLiteral("127.0.0.1"), server.Port()},
                         {QStringLiteral("localhost"), server.Port()}};
        // Fixed to true, so this answer does not depend on the machine's network.
        context.hasNetwork = [] { return true; };
        context.limits.connectSeconds = 5;
        context.limits.lowSpeedSeconds = 2;
        context.limits.lowSpeedBytesPerSecond = 1;
        return context;
    }

    void Configure(const QString& host, int port)
    {
        settings::WriteString(profile, settings::kServerName, host);
        settings::WriteInt(profile, settings::kServerPort, port);
    }

    // `server` as the configured host, with stored credentials.
    void UseServer(const TestHttpServer& server)
    {
        Configure(QStringLiteral("127.0.0.1"), server.Port());
        SignedIn();
    }

    void SignedIn(const QString& user = QStringLiteral("ann"),
                  const QString& password = QStringLiteral("secret"))
    {
        StoreCredentials(profile, user, password);
    }
};
