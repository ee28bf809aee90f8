// The plain run-by-run searches the allocator's results are defined by: each
// scan walks the words one at a time and the area search restarts behind
// every used bit it meets. The shipped searches must agree with these for
// every bitmap and request; the benchmark measures against them.
#ifndef CAMBUF_TESTS_REFERENCE_BITMAP_SEARCH_H
#define CAMBUF_TESTS_REFERENCE_BITMAP_SEARCH_H

#include <algorithm>
#include <cstdint>

#include "camera_buf_mempool/memory_pool/memory_allocator/bit_map_util.h"

namespace CambufTest {
namespace ReferenceSearch {

using HalCamera::BitMap;

inline uint64_t FindNext(const BitMap& bitmap, uint64_t size, uint64_t offset, bool findZero)
{
    if (offset >= size) {
        return size;
    }
    const uint64_t invert = findZero ? ~uint64_t{0} : 0;
    uint64_t w = offset / 64;
    uint64_t bits = (bitmap[w].load() ^ invert) & (~uint64_t{0} << (offset % 64));
    while (bits == 0) {
        ++w;
        if (w * 64 >= size) {
            return size;
        }
        bits = bitmap[w].load() ^ invert;
    }
    return std::min<uint64_t>(w * 64 + __builtin_ctzll(bits), size);
}

inline uint64_t FindNextZeroBit(const BitMap& bitmap, uint64_t size, uint64_t offset)
{
    return FindNext(bitmap, size, offset, true);
}

inline uint64_t FindNextBit(const BitMap& bitmap, uint64_t size, uint64_t offset)
{
    return FindNext(bitmap, size, offset, false);
}

inline uint64_t FindNextZeroArea(const BitMap& bitmap, uint64_t size, uint64_t start, uint64_t nr)
{
    for (;;) {
        const uint64_t index = FindNextZeroBit(bitmap, size, start);
        const uint64_t end = index + nr;
        if (end > size) {
            return end;
        }
        const uint64_t used = FindNextBit(bitmap, end, index);
        if (used >= end) {
            return index;
        }
        start = used + 1;
    }
}

inline uint64_t FirstFit(const BitMap& bitmap, uint64_t size, uint64_t start, uint64_t nr)
{
    return FindNextZeroArea(bitmap, size, start, nr);
}

inline uint64_t BestFit(const BitMap& bitmap, uint64_t size, uint64_t start, uint64_t nr)
{
    uint64_t best = size;
    uint64_t bestLen = size + 1;
    uint64_t idx = FindNextZeroArea(bitmap, size, start, nr);
    while (idx < size) {
        const uint64_t runEnd = FindNextBit(bitmap, size, idx + nr);
        const uint64_t len = runEnd - idx;
        if (len < bestLen) {
            best = idx;
            bestLen = len;
            if (len == nr) {
                return idx;
            }
        }
        idx = FindNextZeroArea(bitmap, size, runEnd + 1, nr);
    }
    return best;
}

}  // namespace ReferenceSearch
}  // namespace CambufTest

#endif
