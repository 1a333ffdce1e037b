#pragma once

#include <QString>

// The configuration file that the openbox running on Qt's X display reads: the one named by
// its _OB_CONFIG_FILE root-window property (--config-file), or else the first rc.xml of the
// XDG configuration folders; empty when openbox does not run there (another window manager,
// no X display).
QString OpenboxConfigFile();
