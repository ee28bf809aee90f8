// Bit operations on a bitmap of atomic 64-bit words. Bit i is bit (i mod 64)
// of word i / 64; a set bit marks a granule in use. Sizes and indices are in
// bits; `size` never exceeds the bits the words hold.
#ifndef CAMERA_BUFFER_MEMORY_ALLOCATOR_BIT_MAP_UTIL_H
#define CAMERA_BUFFER_MEMORY_ALLOCATOR_BIT_MAP_UTIL_H

#include <atomic>
#include <cstdint>
#include <vector>

namespace HalCamera {

using BitMap = std::vector<std::atomic<uint64_t>>;

class BitMapUtil {
public:
    static constexpr uint64_t BITS_PER_WORD = 64;

    // 63 for a word of 0.
    static uint64_t FindFirstSetBit(uint64_t word);
    // `size` when there is none, or when offset >= size.
    static uint64_t FindNextZeroBit(const BitMap& bitmap, uint64_t size, uint64_t offset);
    static uint64_t FindNextBit(const BitMap& bitmap, uint64_t size, uint64_t offset);
    // The lowest index >= start at which nr clear bits begin and end within
    // size; a value greater than size when there is none.
    static uint64_t BitmapFindNextZeroArea(const BitMap& bitmap, uint64_t size, uint64_t start, uint64_t nr);
    // The start of the shortest whole free run (clipped at start and size)
    // that holds nr bits, the earliest of equals; `size` when none does.
    static uint64_t BitmapFindBestZeroArea(const BitMap& bitmap, uint64_t size, uint64_t start, uint64_t nr);
    // 0 when this call set (cleared) all len bits; otherwise the number of
    // bits from the conflicting word on. Words finished before a conflict
    // stay changed.
    static uint64_t BitmapSetLockFree(BitMap& bitmap, uint64_t start, uint64_t len);
    static uint64_t BitmapClearLockFree(BitMap& bitmap, uint64_t start, uint64_t len);
};

}  // namespace HalCamera

#endif
