// How many bytes a descriptor from outside really holds. A CPU mapping past
// its end is made without complaint by most descriptors (not by a DMA-buf)
// and faults on its first touch.
#ifndef CAMERA_BUFFER_MEMORY_DESCRIPTOR_EXTENT_H
#define CAMERA_BUFFER_MEMORY_DESCRIPTOR_EXTENT_H

#include <cstdint>

namespace HalCamera {

// The bytes behind the descriptor in whole pages; -1 when it cannot tell.
// The caller's file position is kept.
int64_t DescriptorPageBytes(int32_t fd);

}  // namespace HalCamera

#endif
