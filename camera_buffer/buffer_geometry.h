// Where a camera buffer's first byte lies: inside its descriptor, and inside
// the buffer whose memory and addresses it uses. Each constructor builds it
// once; each getter names the quantity it adds.
#ifndef CAMERA_BUFFER_BUFFER_GEOMETRY_H
#define CAMERA_BUFFER_BUFFER_GEOMETRY_H

#include <cstdint>

#include "icamera_buffer.h"

namespace HalCamera {

struct BufferGeometry {
    // From the descriptor's first byte: what the driver, a handle and a description name.
    uint64_t inDescriptor = 0;
    // From the first byte that the base addresses name: the root's first
    // byte for a buffer cut or cloned from another; the descriptor's for one
    // with memory of its own, whose mappings start there.
    uint64_t inBase = 0;
    // From the first byte that the type-257 address was given for: the
    // parent's for a split (its record names the parent's address), the
    // descriptor's for a buffer with memory of its own.
    uint64_t inSpecialBase = 0;
    // The buffer every address but 257 is asked from; null for a buffer with
    // memory of its own. Kept alive through the parent chain.
    ICameraBuffer* root = nullptr;

    static BufferGeometry OwnMemory(uint64_t offsetInDescriptor)
    {
        BufferGeometry geometry;
        geometry.inDescriptor = offsetInDescriptor;
        geometry.inBase = offsetInDescriptor;
        geometry.inSpecialBase = offsetInDescriptor;
        return geometry;
    }

    // A split (or, at offset 0, a clone) of parent. parentGeometry is null
    // when the parent is no buffer of this library: it is then its own root.
    static BufferGeometry Region(ICameraBuffer& parent, const BufferGeometry* parentGeometry, uint64_t offsetInParent)
    {
        BufferGeometry geometry;
        geometry.inDescriptor = parent.GetOffset() + offsetInParent;
        geometry.inSpecialBase = offsetInParent;
        const bool parentIsDerived = parentGeometry != nullptr && parentGeometry->root != nullptr;
        geometry.root = parentIsDerived ? parentGeometry->root : &parent;
        geometry.inBase = offsetInParent + (parentIsDerived ? parentGeometry->inBase : 0);
        return geometry;
    }
};

}  // namespace HalCamera

#endif
