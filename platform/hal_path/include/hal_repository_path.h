// Directory under which the camera HAL's configuration files lie (host stand-in).
#ifndef PLATFORM_HAL_REPOSITORY_PATH_H
#define PLATFORM_HAL_REPOSITORY_PATH_H

#include <string>

std::string GetHalRepositoryPath();

namespace HalPathHost {
// Overrides the directory; empty returns to the default: CAMBUF_HAL_REPOSITORY
// when set, else "/vendor/etc/camera" under the device root.
void SetHalRepositoryPath(const std::string& path);
}  // namespace HalPathHost

#endif
