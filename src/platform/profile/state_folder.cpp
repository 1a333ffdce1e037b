/*
 * Builds the path anew from the environment at each call and does not create the directory.
 */
#include "platform/profile/state_folder.h"

#include <QDir>

QString ProgramStateFolder()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || !QDir::isAbsolutePath(state)) {
        state = QDir::homePath() + QStringLiteral("/.local/state");
    }
    return state + QStringLiteral("/quorvel");
}
