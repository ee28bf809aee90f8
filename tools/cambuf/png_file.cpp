/*
 * Encodes a picture as PNG in one call to libpng's simplified API.
 */
#include "png_file.h"

#include <png.h>

#include <cstring>

namespace Cambuf {

std::string WritePng(const std::string& path, const Picture& picture)
{
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = picture.width;
    image.height = picture.height;
    image.format = PNG_FORMAT_RGB;
    // Row stride 0 means packed rows of width * 3 bytes, so rgb must hold height such rows.
    if (png_image_write_to_file(&image, path.c_str(), 0, picture.rgb.data(), 0, nullptr) == 0) {
        std::string reason = image.message;
        png_image_free(&image);
        return reason;
    }
    return "";
}

}  // namespace Cambuf
