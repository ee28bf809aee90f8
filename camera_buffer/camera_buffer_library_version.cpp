#include "camera_buffer_library_version.h"

#include "camera_buffer_version.h"

namespace HalCamera {

// Compiled into the library, so it names the library's own build.
const char* CameraBufferVersion()
{
    return CAMERA_BUFFER_VERSION;
}

}  // namespace HalCamera
