// The graphics allocator's private interface (host stand-in). Each call takes
// a handle record: the BufferHandle header followed by its reserved words.
#ifndef PLATFORM_GRALLOC_PRIV_ITF_H
#define PLATFORM_GRALLOC_PRIV_ITF_H

#include <cstdint>

#include "buffer_handle.h"

namespace gralloc {

class GrallocPrivItf {
public:
    // Places a new one-page attribute descriptor in the first reserved
    // descriptor slot; 0 on success.
    static int32_t AllocAttrBuffer(BufferHandle* handle);
    // One 32-bit value per key for the buffer whose attribute descriptor the
    // record carries in its first reserved slot.
    static int32_t AttrBufferWrite(BufferHandle* handle, unsigned int key, const int* value);
    // Leaves *value alone when nothing is stored under the key.
    static int32_t AttrBufferRead(BufferHandle* handle, unsigned int key, int* value);
};

}  // namespace gralloc

#endif
