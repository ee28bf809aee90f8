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

// Whether a buffer of this size starting at the descriptor's first byte covers
// it to its end; a descriptor that cannot tell its size is taken as the buffer's own.
bool ReachesDescriptorEnd(int64_t descriptorPageBytes, uint64_t size);

}  // namespace HalCamera

#endif
