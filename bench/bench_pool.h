// A library pool over a buffer with no memory behind it: the pool road makes
// no kernel request, so a benchmark of it measures the library alone.
#ifndef CAMBUF_BENCH_BENCH_POOL_H
#define CAMBUF_BENCH_BENCH_POOL_H

#include <cstdint>
#include <memory>

#include "camera_buf_mempool/memory_pool/memory_pool_manager.h"
#include "fake_camera_buffer.h"

namespace CambufBench {

class BenchPool {
public:
    BenchPool(uint64_t size, int32_t granule) : m_poolBuffer(std::make_shared<CambufTest::FakeCameraBuffer>())
    {
        m_poolBuffer->size = size;
        m_poolBuffer->sharedFd = 3;
        m_ok = HalCamera::MemoryPoolManager::Instance()->CreateMemoryPool(
                   m_poolBuffer, HalCamera::ALLOCATOR_TYPE_DYNAMIC_FIT, HalCamera::ALLOC_ALGO_FIRST_FIT, granule,
                   m_index) == HalCamera::OK;
    }
    ~BenchPool() { (void)HalCamera::MemoryPoolManager::Instance()->DestroyMemoryPool(m_index); }
    BenchPool(const BenchPool&) = delete;
    BenchPool& operator=(const BenchPool&) = delete;

    bool Ok() const { return m_ok; }
    uint32_t Index() const { return m_index; }

private:
    std::shared_ptr<CambufTest::FakeCameraBuffer> m_poolBuffer;
    uint32_t m_index = 0;
    bool m_ok = false;
};

}  // namespace CambufBench

#endif
