// Stride, plane and size of an image of a format code under a usage, and the
// library-wide size limit.
#ifndef CAMERA_BUFFER_IMAGE_FORMAT_IMAGE_FORMAT_CALC_H
#define CAMERA_BUFFER_IMAGE_FORMAT_IMAGE_FORMAT_CALC_H

#include <cstdint>

#include "image_property.h"
#include "usage.h"

namespace HalCamera {

class ImageFormatCalc {
public:
    // Fills the layout fields of prop from its width, height and format, rounds
    // the size up to 4096 and checks it against the limit. 0, or
    // ERR_CAMERA_BUFFER_INVALID_PARAM with prop as far as the steps got.
    static int32_t Calc(const Usage& usage, ImageProperty& prop);
    // Neither rounded nor limited; 0 for a format without a calculator.
    static uint32_t GetStride(uint32_t width, uint32_t format, const Usage& usage);
    static uint64_t GetSize(uint32_t width, uint32_t height, uint32_t format, const Usage& usage);
    static void LogImagePropertyInfo(const ImageProperty& prop);
};

}  // namespace HalCamera

#endif
