// The version of the library a program runs with. CAMERA_BUFFER_VERSION
// (camera_buffer_version.h) is the one it was compiled against; the two differ
// when the shared library was replaced under the program.
#ifndef CAMERA_BUFFER_LIBRARY_VERSION_H
#define CAMERA_BUFFER_LIBRARY_VERSION_H

#include "camera_buffer_export.h"

namespace HalCamera {

// "MAJOR.MINOR.PATCH", valid for as long as the library is loaded.
CAMERA_BUFFER_EXPORT const char* CameraBufferVersion();

}  // namespace HalCamera

#endif
