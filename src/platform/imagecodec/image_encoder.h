#pragma once

#include <QImage>
#include <QString>
#include <optional>
#include <string>

// The program's image encoders, looked up by MIME type. This is the one place that writes
// PNG and JPEG files.
namespace imagecodec {

enum class EncoderId
{
    Png,
    Jpeg,
};

// What an encoder may be given; the quality applies to JPEG only (0 to 100, clamped).
struct EncoderParameters
{
    std::optional<int> quality;
};

// The index of the encoder whose MIME type is exactly `mimeType` (case-sensitive) in the
// list of our encoders ("image/png", then "image/jpeg"), with its id in `id`; -1 when there
// is none, and then `id` is left unchanged.
int GetEncoderClsid(const QString& mimeType, EncoderId* id);

// Appends the encoded image to `out`. False when the image is null or the encoder fails.
bool EncodeImage(const QImage& image, EncoderId id, const EncoderParameters& parameters,
                 std::string& out);

} // namespace imagecodec
