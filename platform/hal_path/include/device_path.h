// Fixed device file paths ("/data/vendor/camera/...", "/vendor/lib64/...",
// "/proc/device-tree/...") go through here. On the device the path is used as
// it is; on the host it is placed under a root directory that tests and tools
// choose, so nothing outside the build or temporary folders is touched.
#ifndef PLATFORM_DEVICE_PATH_H
#define PLATFORM_DEVICE_PATH_H

#include <string>

std::string GetDevicePath(const std::string& devicePath);

namespace DevicePathHost {
// Empty returns to the default: CAMBUF_DEVICE_ROOT when set, else
// "/tmp/cambuf-device".
void SetDeviceRoot(const std::string& root);
std::string GetDeviceRoot();
// Creates the host directory of a device directory path, parents included.
bool MakeDeviceDirectory(const std::string& deviceDir);
}  // namespace DevicePathHost

#endif
