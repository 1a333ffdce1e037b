#include "platform/keybinding/openbox_config_file.h"

#include <QGuiApplication>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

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
    static const char kName[] = "_OB_CONFIG_FILE";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, std::strlen(kName), kName), nullptr);
    if (!atom) {
        return {};
    }
    const xcb_atom_t name = atom->atom;
    std::free(atom);
    if (name == XCB_ATOM_NONE) {
        return {};
    }
    // The property is UTF8_STRING; any string type is read as UTF-8.
    xcb_get_property_reply_t* property = xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, screen->root, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096),
        nullptr);
    if (!property) {
        return {};
    }
    QString path;
    if (property->format == 8) {
        path = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(property)),
                                 xcb_get_property_value_length(property));
    }
    std::free(property);
    return path;
}
