// The user-space cache-line loop: which lines a byte range covers, and the
// walk over them with the table of the seam (camera_buffer_cache_line_hooks.h).
#ifndef CAMERA_BUFFER_MEMORY_CACHE_LINE_H
#define CAMERA_BUFFER_MEMORY_CACHE_LINE_H

#include <cstdint>

#include "camera_buffer_cache_line_hooks.h"

namespace HalCamera {
namespace CacheLine {

struct Span {
    uintptr_t first = 0;  // the line holding the range's first byte
    uint64_t count = 0;   // lines up to the one holding the last byte
};

// false when the range passes the end of the address space.
bool LinesOf(uintptr_t start, uint64_t length, Span& span);

// op on every line of span, then the barrier.
void Walk(const Span& span, LineOp op, Barrier barrier);

}  // namespace CacheLine
}  // namespace HalCamera

#endif
