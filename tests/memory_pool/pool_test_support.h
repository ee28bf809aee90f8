// What the pool tests stand on: a pool buffer over a real simulator DMA-buf,
// pool items made the way the camera buffer makes them, a share-memory
// module whose every callback can fail, and a fixture that checks that a
// test leaves no descriptor, mapping, monitor record or pool behind.
#ifndef CAMBUF_TESTS_MEMORY_POOL_POOL_TEST_SUPPORT_H
#define CAMBUF_TESTS_MEMORY_POOL_POOL_TEST_SUPPORT_H

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/dma-heap.h>
#include <sys/mman.h>

#include <functional>

#include "buffer.h"
#include "camera_buf_mempool/memory_pool/memory_pool_manager.h"
#include "camera_buf_mempool/memory_pool/memory_pool_monitor.h"
#include "device_fixture.h"
#include "fake_camera_buffer.h"
#include "i_share_memory_item.h"
#include "log/osa.h"
#include "memory/buffer_address_mgr.h"
#include "monitor/monitor_registry.h"
#include "monitor_check.h"

namespace CambufTest {

constexpr uint64_t KIB = 1024;
constexpr uint64_t MIB = 1024 * KIB;

// A pool buffer over a mapped DMA-buf of the simulator's system heap, with
// device addresses the test chooses; it counts its address getters.
class SimPoolBuffer : public FakeCameraBuffer {
public:
    // `dataOffset`: where the pool's bytes start inside the descriptor.
    explicit SimPoolBuffer(uint64_t poolSize, uint32_t dataOffset = 0)
    {
        using HalCamera::Os::Osa;
        size = poolSize;
        offset = dataOffset;
        requestor = "PoolBuffer";
        m_length = poolSize + dataOffset;
        int heap = Osa::Open("/dev/dma_heap/system_heap", O_RDONLY | O_CLOEXEC);
        dma_heap_allocation_data request{};
        request.len = m_length;
        request.fd_flags = O_RDWR | O_CLOEXEC;
        if (heap >= 0 && Osa::Ioctl(heap, DMA_HEAP_IOCTL_ALLOC, &request) == 0) {
            sharedFd = static_cast<int32_t>(request.fd);
            void* base = Osa::Mmap(nullptr, m_length, PROT_READ | PROT_WRITE, MAP_SHARED, sharedFd, 0);
            m_base = (base == MAP_FAILED) ? nullptr : static_cast<uint8_t*>(base);
        }
        if (heap >= 0) {
            Osa::Close(heap);
        }
    }
    ~SimPoolBuffer() override
    {
        if (m_base != nullptr) {
            HalCamera::Os::Osa::Munmap(m_base, m_length);
        }
        if (sharedFd >= 0) {
            HalCamera::Os::Osa::Close(sharedFd);
        }
    }
    SimPoolBuffer(const SimPoolBuffer&) = delete;
    SimPoolBuffer& operator=(const SimPoolBuffer&) = delete;

    bool IsMapped() const { return m_base != nullptr; }
    // The address of a byte of the descriptor through this buffer's mapping.
    uint8_t* DescriptorByte(uint64_t descriptorOffset) const { return m_base + descriptorOffset; }

    // Data addresses, as a camera buffer reports them: base + offset.
    void* GetApva() override
    {
        ++addressQueries;
        return (cpuVisible && m_base != nullptr) ? m_base + offset : nullptr;
    }
    uint64_t GetIova(uint32_t devType, uint32_t, bool) override
    {
        ++addressQueries;
        auto entry = iovaBases.find(devType);
        return (entry == iovaBases.end()) ? 0 : entry->second + offset;
    }
    uint64_t GetIovaSize() override
    {
        ++addressQueries;
        return iovaMappingSize;
    }

    bool cpuVisible = true;
    std::map<uint32_t, uint64_t> iovaBases;  // device type -> address of the descriptor's start
    uint64_t iovaMappingSize = 0;
    std::atomic<int> addressQueries{0};

private:
    uint64_t m_length = 0;
    uint8_t* m_base = nullptr;
};

// A pool item as the camera buffer makes one: registered with the monitor,
// memory through the address manager, released as the destructor does.
class PoolItem {
public:
    PoolItem(uint32_t poolIndex, uint64_t size, const std::string& requestor = "PoolItem")
        : m_buffer(std::make_unique<HalCamera::Buffer>(HalCamera::FROM_POOL, poolIndex, size, requestor))
    {
        HalCamera::MonitorRegistry::Instance()->AddMonitorMemoryPoolCameraBuffer(*m_buffer, *m_buffer, *m_buffer);
    }
    ~PoolItem() { Release(); }
    PoolItem(const PoolItem&) = delete;
    PoolItem& operator=(const PoolItem&) = delete;

    int32_t Alloc()
    {
        return HalCamera::BufferAddressMgr::AllocMemFromPool(*m_buffer, *m_buffer, m_buffer->m_requestor);
    }
    void Release()
    {
        if (m_buffer != nullptr) {
            HalCamera::BufferAddressMgr::ReleaseResource(*m_buffer, *m_buffer);
            m_buffer.reset();
        }
    }
    HalCamera::Buffer& operator*() const { return *m_buffer; }
    HalCamera::Buffer* operator->() const { return m_buffer.get(); }
    // The item's first byte, as the camera buffer's GetApva gives it.
    uint8_t* Data() const
    {
        return (m_buffer->m_apva == nullptr) ? nullptr : static_cast<uint8_t*>(m_buffer->m_apva) + m_buffer->m_offset;
    }
    // Entry + offset, as the camera buffer's GetIova gives it; 0 when absent.
    uint64_t Iova(uint32_t devType) const
    {
        std::lock_guard<HalCamera::FfrtMutex> lock(m_buffer->m_mutex);
        auto entry = m_buffer->m_iovaMap.find(devType);
        return (entry == m_buffer->m_iovaMap.end() || entry->second == 0) ? 0 : entry->second + m_buffer->m_offset;
    }

private:
    std::unique_ptr<HalCamera::Buffer> m_buffer;
};

// The host's share-memory module. Blocks are carved from one region at
// consecutive offsets; each callback can be made to fail.
class ShareMemoryModuleDouble {
public:
    enum class AllocAnswer { BLOCK, EMPTY, INVALID };

    struct Item : HalCamera::IShareMemoryItem {
        uint64_t virtAddr = 0;
        uint32_t specialIova = 0;
        uint32_t devIova = 0;
        uint32_t offset = 0;
        int32_t fd = -1;
        bool valid = true;
        uint64_t GetVirtAddr() override { return virtAddr; }
        uint32_t GetSpecialIova() override { return specialIova; }
        uint32_t GetDevIova() override { return devIova; }
        uint32_t GetMemOffset() override { return offset; }
        int32_t GetFd() override { return fd; }
        bool IsValid() override { return valid; }
    };

    // Registers its callbacks; the destructor unregisters them.
    ShareMemoryModuleDouble()
    {
        HalCamera::MemoryPoolManager::Instance()->SetShareMemoryModuleAdapterCb(
            [this](uint32_t poolIndex, std::string name, uint32_t size) { return Alloc(poolIndex, name, size); },
            [this](uint32_t key) { return Free(key); });
    }
    ~ShareMemoryModuleDouble() { HalCamera::MemoryPoolManager::Instance()->SetShareMemoryModuleAdapterCb({}, {}); }
    ShareMemoryModuleDouble(const ShareMemoryModuleDouble&) = delete;
    ShareMemoryModuleDouble& operator=(const ShareMemoryModuleDouble&) = delete;

    static constexpr uint64_t VIRT_BASE = 0x7f0000000000;
    static constexpr uint32_t DEV_BASE = 0x10000000;
    static constexpr uint32_t SPECIAL_BASE = 0x20000000;
    static constexpr uint32_t FIRST_OFFSET = 4096;
    static constexpr int32_t FD = 77;

    std::atomic<AllocAnswer> allocAnswer{AllocAnswer::BLOCK};
    std::atomic<int32_t> freeStatus{0};
    // Run inside each callback, to show what the module may call.
    std::function<void()> insideCallback;

    std::vector<uint32_t> FreedKeys() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_freedKeys;
    }
    std::weak_ptr<Item> LastItem() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lastItem;
    }
    int AllocCalls() const { return m_allocCalls; }

private:
    std::shared_ptr<HalCamera::IShareMemoryItem> Alloc(uint32_t, const std::string&, uint32_t size)
    {
        ++m_allocCalls;
        if (insideCallback) {
            insideCallback();
        }
        if (allocAnswer == AllocAnswer::EMPTY) {
            return nullptr;
        }
        auto item = std::make_shared<Item>();
        std::lock_guard<std::mutex> lock(m_mutex);
        item->offset = m_nextOffset;
        item->virtAddr = VIRT_BASE + m_nextOffset;
        item->devIova = DEV_BASE + m_nextOffset;
        item->specialIova = SPECIAL_BASE + m_nextOffset;
        item->fd = FD;
        item->valid = (allocAnswer != AllocAnswer::INVALID);
        m_nextOffset += size;
        m_lastItem = item;
        return item;
    }
    int32_t Free(uint32_t key)
    {
        if (insideCallback) {
            insideCallback();
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_freedKeys.push_back(key);
        return freeStatus;
    }

    mutable std::mutex m_mutex;
    uint32_t m_nextOffset = FIRST_OFFSET;
    std::vector<uint32_t> m_freedKeys;
    std::weak_ptr<Item> m_lastItem;
    std::atomic<int> m_allocCalls{0};
};

// The device fixture whose end check also covers the buffer monitor and the
// pool monitor.
class PoolTest : public DeviceFixture {
protected:
    void CheckNoLeaks() override
    {
        DeviceFixture::CheckNoLeaks();
        ExpectNoMonitorRecords();
        EXPECT_EQ(HalCamera::MemoryPoolMonitor::Instance()->GetPoolCount(), 0u) << "pools left recorded";
    }

    // A pool over `poolBuffer`; 0 when it could not be created.
    uint32_t CreatePool(const std::shared_ptr<HalCamera::ICameraBuffer>& poolBuffer, int32_t granule,
                        HalCamera::MemAllocAlgoType algo = HalCamera::ALLOC_ALGO_FIRST_FIT)
    {
        uint32_t index = 0;
        const int32_t ret = HalCamera::MemoryPoolManager::Instance()->CreateMemoryPool(
            poolBuffer, HalCamera::ALLOCATOR_TYPE_DYNAMIC_FIT, algo, granule, index);
        return (ret == HalCamera::OK) ? index : 0;
    }
};

}  // namespace CambufTest

#endif
