// The user-space cache-line loop: which lines a byte range covers, and the
// line instructions of this processor behind one small table, so that the
// walk can be checked on any host.
#ifndef CAMERA_BUFFER_MEMORY_CACHE_LINE_H
#define CAMERA_BUFFER_MEMORY_CACHE_LINE_H

#include <cstdint>

namespace HalCamera {
namespace CacheLine {

constexpr uint64_t LINE_SIZE = 64;

struct Span {
    uintptr_t first = 0;  // the line holding the range's first byte
    uint64_t count = 0;   // lines up to the one holding the last byte
};

// false when the range passes the end of the address space.
bool LinesOf(uintptr_t start, uint64_t length, Span& span);

using LineOp = void (*)(uintptr_t line);
using Barrier = void (*)();

struct Ops {
    LineOp clean;            // write back to the point of coherency
    LineOp cleanInvalidate;  // write back, then drop the line
    Barrier barrier;         // waits until every line operation completed
    // The smallest data cache line the instructions act on: a walk in
    // LINE_SIZE steps would skip lines of a shorter one.
    uint64_t smallestLine = LINE_SIZE;
};

// This processor's instructions; null where user space cannot maintain every
// line of a range itself (the kernel then does the work).
const Ops* UserSpaceOps();
// Replaces the table UserSpaceOps chooses from (null restores the
// processor's) and returns the one it replaced.
const Ops* InstallOps(const Ops* ops);

// op on every line of span, then the barrier.
void Walk(const Span& span, LineOp op, Barrier barrier);

}  // namespace CacheLine
}  // namespace HalCamera

#endif
