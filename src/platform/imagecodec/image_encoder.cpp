#include "platform/imagecodec/image_encoder.h"

#include "platform/imagecodec/png_writer.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageWriter>
#include <algorithm>
#include <iterator>

namespace imagecodec {

namespace {

struct Encoder
{
    const char* mimeType;
    EncoderId id;
};

// In the order of the lookup's indices.
constexpr Encoder kEncoders[] = {
    {"image/png", EncoderId::Png},
    {"image/jpeg", EncoderId::Jpeg},
};

bool EncodeJpeg(const QImage& image, int quality, std::string& out)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(std::clamp(quality, 0, 100));
    // JPEG has no alpha: a translucent pixel is written over black, as it is premultiplied.
    if (!writer.write(image)) {
        return false;
    }
    out.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    return true;
}

} // namespace

int GetEncoderClsid(const QString& mimeType, EncoderId* id)
{
    for (std::size_t i = 0; i < std::size(kEncoders); ++i) {
        if (mimeType == QLatin1String(kEncoders[i].mimeType)) {
            if (id) {
                *id = kEncoders[i].id;
            }
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool EncodeImage(const QImage& image, EncoderId id, const EncoderParameters& parameters,
                 std::string& out)
{
    if (image.isNull()) {
        return false;
    }
    if (id == EncoderId::Jpeg) {
        // Without a quality the writer's own default applies, as with a lone encoder.
        return EncodeJpeg(image, parameters.quality.value_or(75), out);
    }
    return WritePng(image, out);
}

} // namespace imagecodec
