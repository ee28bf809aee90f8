// The indices of the library's own pools: a 24-bit counter above the
// share-memory module's range. After a wrap the counter skips 0, so no
// library pool ever gets an index of the module's.
#ifndef CAMERA_BUFFER_MEMORY_POOL_POOL_INDEX_SEQUENCE_H
#define CAMERA_BUFFER_MEMORY_POOL_POOL_INDEX_SEQUENCE_H

#include <cstdint>

namespace HalCamera {

class PoolIndexSequence {
public:
    static constexpr uint32_t SHARE_MEM_POOL_MAX_INDEX = 10;
    static constexpr uint32_t COUNTER_MASK = (uint32_t{1} << 24) - 1;

    explicit PoolIndexSequence(uint32_t counter = 0) : m_counter(counter & COUNTER_MASK) {}

    uint32_t Next()
    {
        m_counter = (m_counter + 1) & COUNTER_MASK;
        if (m_counter == 0) {
            m_counter = 1;
        }
        return SHARE_MEM_POOL_MAX_INDEX + m_counter;
    }

private:
    uint32_t m_counter;
};

}  // namespace HalCamera

#endif
