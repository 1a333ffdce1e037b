/*
 * Picks the file format for a list of pictures and encodes single pictures, taking JPEG quality
 * and the logo rule from the project.
 */
#include "delivery/output_format.h"

#include "editor/model/picture.h"
#include "service/project.h"

#include <algorithm>

namespace delivery {

int JpegQuality(const CProject& project)
{
    return std::clamp(project.m_nJpegCompression, 0, 100);
}

OutputFormat LocalFormat(std::size_t pictureCount, const CProject& project)
{
    // Any other count, 0 included, gives JPEG.
    if (pictureCount == 1) {
        return {QStringLiteral("image/png"), QStringLiteral("png"), {}};
    }
    return {QStringLiteral("image/jpeg"), QStringLiteral("jpg"), {JpegQuality(project)}};
}

bool EncodePicture(CPicture* picture, const CProject& project, const OutputFormat& format,
                   std::string& bytes)
{
    imagecodec::EncoderId id{};
    // The encoder is looked up first, so an unsupported type fails before the picture is
    // flattened.
    if (!picture || imagecodec::GetEncoderClsid(format.mimeType, &id) < 0) {
        return false;
    }
    const std::unique_ptr<QImage> flattened = picture->Flatten(project.m_bIsPersonal);
    return flattened && imagecodec::EncodeImage(*flattened, id, format.parameters, bytes);
}

} // namespace delivery
