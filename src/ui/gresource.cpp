#include "ui/gresource.h"

#include <QFile>

namespace {

// QImage decodes into memory of its own, so unlike a stream-backed bitmap nothing needs to
// keep the encoded bytes alive after loading.
std::unique_ptr<QImage> Decode(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return nullptr;
    }
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty()) {
        return nullptr;
    }
    auto image = std::make_unique<QImage>();
    if (!image->loadFromData(bytes, "PNG") || image->isNull()) {
        return nullptr;
    }
    return image;
}

} // namespace

QString GResource::PathOf(const QString& name, const QString& type)
{
    return QStringLiteral(":/") + type.toLower() + QLatin1Char('/') + name + QStringLiteral(".png");
}

bool GResource::Load(const QString& name, const QString& type)
{
    Empty();
    if (name.isEmpty() || type.isEmpty()) {
        return false;
    }
    m_pBitmap = Decode(PathOf(name, type));
    return m_pBitmap != nullptr;
}
