/*
 * Checks which web address ServicePageUrl gives for each of four pages as the "Server" "name"
 * setting varies. The data function makes one row for each pair of page and host, twenty in all,
 * and Qt Test runs the test function once per row, with a temporary profile of its own into which
 * the host is written first. A null, empty, built-in or alternate host must give the address
 * compiled into build_config; another host must give https, that host and the page's path.
 */
#include "platform/profile/profile.h"
#include "service/service_config.h"
#include "service/service_pages.h"
#include "settings/build_config.h"
#include "settings/profile_keys.h"

#include <QTemporaryDir>
#include <QTest>

class TestServicePages : public QObject
{
    Q_OBJECT

private slots:
    void pagesFollowTheServiceChosen_data()
    {
        QTest::addColumn<QString>("host"); // the "Server" "name" setting; null: none
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("url");
        const struct
        {
            ServicePage page;
            const char* builtIn;
            const char* path;
        } pages[] = {
            {ServicePage::WebSite, build_config::kMakerWebSite, "/"},
            {ServicePage::Support, build_config::kSupportUrl, "/support"},
            {ServicePage::Forum, build_config::kForumUrl, "/forum"},
            {ServicePage::ForgotPassword, build_config::kForgotPasswordUrl, "/account/forgot"},
        };
        for (const auto& p : pages) {
            const QString path = QString::fromLatin1(p.path);
            const QString builtIn = QString::fromUtf8(p.builtIn);
            // A null host leaves the setting absent and an empty one stores an empty value; both
            // must fall back to the built-in address.
            QTest::addRow("%s, none set", p.path) << QString() << int(p.page) << builtIn;
            QTest::addRow("%s, empty", p.path) << QStringLiteral("") << int(p.page) << builtIn;
            QTest::addRow("%s, built-in host", p.path)
                << QString::fromUtf8(build_config::kWebHost) << int(p.page) << builtIn;
            QTest::addRow("%s, alternate host", p.path)
                << QString::fromUtf8(service_config::kAlternateWebHost) << int(p.page) << builtIn;
            QTest::addRow("%s, own service", p.path)
                << QStringLiteral("screens.example.org") << int(p.page)
                << QStringLiteral("https://screens.example.org") + path;
        }
    }

    void pagesFollowTheServiceChosen()
    {
        QFETCH(QString, host);
        QFETCH(int, page);
        QTemporaryDir dir;
        Profile profile(dir.path());
        settings::WriteString(profile, settings::kServerName, host);
        settings::WriteInt(profile, settings::kServerPort,
                           8080); // the site is on https all the same
        // QTEST fetches the expected value from the "url" column itself, so that column has no
        // QFETCH above.
        QTEST(ServicePageUrl(profile, ServicePage(page)), "url");
    }
};

QTEST_GUILESS_MAIN(TestServicePages)
#include "tst_service_pages.moc"
