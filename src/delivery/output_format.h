#pragma once

#include "platform/imagecodec/image_encoder.h"

#include <QImage>
#include <QString>
#include <memory>
#include <string>

class CPicture;
class CProject;

namespace delivery {

// The JPEG quality of a project; the service sends it, so it is kept within 0 to 100.
int JpegQuality(const CProject& project);

// How the local targets write their pictures: one picture as PNG, several as JPEG at the
// project's quality.
struct OutputFormat
{
    QString mimeType;
    QString extension;
    imagecodec::EncoderParameters parameters;
};
OutputFormat LocalFormat(std::size_t pictureCount, const CProject& project);

// Flattens `picture` (null gives false) with the project's logo rule and encodes it into
// `bytes`; the flattened image is freed before this returns.
bool EncodePicture(CPicture* picture, const CProject& project, const OutputFormat& format,
                   std::string& bytes);

} // namespace delivery
