#include "app/command_line.h"
#include "platform/display/x11_display.h"
#include "platform/profile/profile.h"

#include <QApplication>
#include <QStringList>
#include <cstdio>

int main(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }

    // The credentials reset needs no display and no other instance's consent.
    if (command_line::AsksForCredentialsReset(arguments)) {
        Profile profile;
        command_line::ResetStoredCredentials(profile);
        return 0;
    }

    // Without a display Qt would abort with advice about reinstalling; say what is missing.
    if (const QString problem = x11_display::StartupProblem(); !problem.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(problem));
        return 1;
    }

    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Ornat Software"));
    QApplication::setApplicationName(QStringLiteral("Quorvel"));
    return 0;
}
