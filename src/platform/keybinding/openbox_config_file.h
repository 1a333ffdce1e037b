#pragma once

#include <QString>

// The configuration file that the openbox running on Qt's X display has read, from the
// _OB_CONFIG_FILE property it sets on the root window; empty when openbox does not run there
// (another window manager, no X display).
QString OpenboxConfigFile();
