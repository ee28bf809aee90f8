// Helpers shared by the allocator tests.
#ifndef CAMBUF_TESTS_MEMORY_ALLOCATOR_ALLOCATOR_TEST_UTIL_H
#define CAMBUF_TESTS_MEMORY_ALLOCATOR_ALLOCATOR_TEST_UTIL_H

#include <cstdint>
#include <sstream>
#include <string>

#include "camera_buf_mempool/memory_pool/memory_allocator/dynamic_fit_memory_allocator.h"

namespace CambufTest {

constexpr uint64_t KIB = 1024;
constexpr uint64_t MIB = 1024 * KIB;

// The bitmap, bit 0 first, as the allocator's bitmap dump shows it.
inline std::string BitmapBits(HalCamera::DynamicFitMemoryAllocator& allocator)
{
    std::stringstream dump;
    allocator.GetBitMapInfo(dump);
    std::string line;
    std::getline(dump, line);  // header
    std::string bits;
    while (std::getline(dump, line)) {
        for (char c : line.substr(line.find('\t') + 1)) {
            if (c == '0' || c == '1') {
                bits += c;
            }
        }
    }
    return bits;
}

// "1" repeated `used` times, then "0" up to `total`.
inline std::string UsedThenFree(size_t used, size_t total)
{
    return std::string(used, '1') + std::string(total - used, '0');
}

}  // namespace CambufTest

#endif
