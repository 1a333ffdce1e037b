#pragma once

#include <QString>

// The keyboard section of an openbox rc.xml, edited as text so that every other byte of the
// user's file (comments, layout, the order of things) stays as it was.
namespace openbox_rc {

struct Cut
{
    QString text;    // the file without the bare PrintScreen bindings
    QString removed; // those bindings, each with its own line's indentation; empty: none
};

// Removes every <keybind key="Print"> directly in <keyboard>. An empty `removed` when there is
// none or the file does not parse.
Cut RemovePrintBindings(const QString& rc);

// Puts `bindings` (as RemovePrintBindings gave them) back at the end of <keyboard>; the text
// unchanged when there is no keyboard section or the file does not parse.
QString InsertBindings(const QString& rc, const QString& bindings);

// A short account of what a binding does, for the user: the commands it executes, or the
// names of its actions.
QString DescribeBindings(const QString& bindings);

} // namespace openbox_rc
