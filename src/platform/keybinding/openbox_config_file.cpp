#include "platform/keybinding/openbox_config_file.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStringList>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace {

// The value of the root window's string property `name`; null when it is not set.
QString RootProperty(xcb_connection_t* connection, xcb_window_t root, const char* name)
{
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, std::strlen(name), name), nullptr);
    if (!atom) {
        return {};
    }
    const xcb_atom_t property = atom->atom;
    std::free(atom);
    if (property == XCB_ATOM_NONE) {
        return {};
    }
    // UTF8_STRING; any string type is read as UTF-8.
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, root, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096),
        nullptr);
    if (!reply) {
        return {};
    }
    QString value;
    if (reply->format == 8 && reply->type != XCB_ATOM_NONE) {
        value = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply)),
                                  xcb_get_property_value_length(reply));
        if (value.isNull()) {
            value = QLatin1String("");
        }
    }
    std::free(reply);
    return value;
}

// Where openbox looks for rc.xml without --config-file: the user's configuration folder, then
// each of the system's, first found wins (the XDG base directories).
QString SearchedConfigFile()
{
    QStringList folders;
    const QString home = qEnvironmentVariable("XDG_CONFIG_HOME");
    folders << (home.isEmpty() ? QDir::homePath() + QStringLiteral("/.config") : home);
    const QString dirs = qEnvironmentVariable("XDG_CONFIG_DIRS");
    folders << (dirs.isEmpty() ? QStringList{QStringLiteral("/etc/xdg")}
                               : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts));
    for (const QString& folder : folders) {
        const QString path = folder + QStringLiteral("/openbox/rc.xml");
        if (QFileInfo::exists(path)) {
            return path;
        }
    }
    return {};
}

} // namespace

QString OpenboxConfigFile()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) {
        return {};
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen) {
        return {};
    }
    // openbox names the file only when it was started with --config-file; otherwise it
    // announces its version and has searched the usual places.
    const QString named = RootProperty(connection, screen->root, "_OB_CONFIG_FILE");
    if (!named.isEmpty()) {
        return named;
    }
    if (RootProperty(connection, screen->root, "_OB_VERSION").isNull()) {
        return {};
    }
    return SearchedConfigFile();
}
