// A new shared attribute descriptor from the graphics allocator.
#ifndef CAMERA_BUFFER_MEMORY_CAMERA_BUF_SHARE_ATTR_H
#define CAMERA_BUFFER_MEMORY_CAMERA_BUF_SHARE_ATTR_H

#include <cstdint>

namespace HalCamera {

// The descriptor of a new attribute page, owned by the caller; -1 after a
// logged failure.
int32_t AllocShareAttrFd();

}  // namespace HalCamera

#endif
