#include "app/command_line.h"
#include "platform/profile/profile.h"

#include <QApplication>
#include <QStringList>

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

    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Ornat Software"));
    QApplication::setApplicationName(QStringLiteral("Quorvel"));
    return 0;
}
