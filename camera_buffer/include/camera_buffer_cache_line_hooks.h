// The library's cache-line seam: the user-space line instructions that clean
// and invalidate a range, behind one small table, so that a host simulator
// (devsim's coherence model) or a test can see every line the library
// maintains. Nothing else needs this header.
#ifndef CAMERA_BUFFER_CACHE_LINE_HOOKS_H
#define CAMERA_BUFFER_CACHE_LINE_HOOKS_H

#include <cstdint>

#include "camera_buffer_export.h"

namespace HalCamera {
namespace CacheLine {

// The step of the line loop.
constexpr uint64_t LINE_SIZE = 64;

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
CAMERA_BUFFER_EXPORT const Ops* UserSpaceOps();
// Replaces the table UserSpaceOps chooses from (null restores the
// processor's) and returns the one it replaced. The table must outlive its
// installation.
CAMERA_BUFFER_EXPORT const Ops* InstallOps(const Ops* ops);

}  // namespace CacheLine
}  // namespace HalCamera

#endif
