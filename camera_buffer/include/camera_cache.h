// The member of the library's cache maintenance that other HAL modules call.
#ifndef CAMERA_CACHE_H
#define CAMERA_CACHE_H

#include <cstdint>

#include "camera_buffer_export.h"

namespace HalCamera {

class CameraCache {
public:
    // The system cache's available bytes, as the camera buffer driver's
    // default device answers; 0 when the driver cannot tell. Any thread.
    CAMERA_BUFFER_EXPORT static uint32_t GetSysCacheAvailableSize();
};

}  // namespace HalCamera

#endif
