#include "ui/program_icon.h"

#include "ui/gresource.h"

#include <QFile>
#include <QString>

namespace program_icon {

QIcon Load()
{
    QIcon icon;
    for (const char* name : {"128", "128-128", "128-64", "128-48", "128-32", "128-24", "128-16"}) {
        const QString path = GResource::PathOf(QString::fromLatin1(name), QStringLiteral("ICON"));
        if (QFile::exists(path)) { // a size the artwork does not render is left to scaling
            icon.addFile(path);
        }
    }
    return icon;
}

} // namespace program_icon
