// Format helpers exported to the other camera HAL modules.
#ifndef CAMERA_BUFFER_CAM_IMAGE_UTIL_H
#define CAMERA_BUFFER_CAM_IMAGE_UTIL_H

#include <cstdint>

#include "camera_buffer_export.h"

namespace HalCamera {

class CAMERA_BUFFER_EXPORT CamImageUtil {
public:
    // The code whose layout serves this format: 268 always, and 260 with
    // usage bit 5 or 6, are laid out as 269; every other code as itself.
    static uint32_t ConvertFormat(uint32_t format, uint64_t usage);
};

}  // namespace HalCamera

#endif
