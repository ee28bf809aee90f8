// The /dev/dri/cardN of a DRM driver, found by the driver's name.
#ifndef CAMBUF_TESTS_KERNEL_DRM_NODE_H
#define CAMBUF_TESTS_KERNEL_DRM_NODE_H

#include <drm.h>
#include <fcntl.h>

#include <cstring>
#include <string>

#include "driver_support.h"

namespace KernelLane {

// Tries card0 to card7, skipping numbers that do not open, and returns the first match; with none,
// the Fd holds -1.
inline Fd OpenDrm(const char* driver)
{
    for (int n = 0; n < 8; ++n) {
        Fd fd(::open(("/dev/dri/card" + std::to_string(n)).c_str(), O_RDWR | O_CLOEXEC));
        if (fd.Get() < 0) {
            continue;
        }
        char name[64] = {};
        drm_version version{};
        version.name = name;
        // The kernel adds no terminator to the name, so the last zeroed byte is kept back for
        // strcmp.
        version.name_len = sizeof(name) - 1;
        if (Xioctl(fd.Get(), DRM_IOCTL_VERSION, &version) == 0 && std::strcmp(name, driver) == 0) {
            return fd;
        }
    }
    return Fd();
}

}  // namespace KernelLane

#endif
