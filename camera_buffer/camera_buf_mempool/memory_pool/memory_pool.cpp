/*
 * Carves one pool buffer into items by offset arithmetic alone. Start builds the allocator, sizes
 * it from the pool buffer and, once that has succeeded, snapshots the descriptor, base address and
 * device addresses. AllocMemoryItem fills a Buffer from that snapshot, and FreeMemoryItem turns
 * the Buffer's offset back into a pool-relative one. Stop raises a flag that refuses new items
 * while frees go on, so that the pool can drain until CheckRelease says it may go.
 */
#include "camera_buf_mempool/memory_pool/memory_pool.h"

#include <climits>

#include "buffer.h"
#include "camera_buf_mempool/memory_pool/memory_allocator/dynamic_fit_memory_allocator.h"
#include "camera_buffer_status.h"
#include "log/hal_log.h"

HAL_LOG_TAG("MemoryPool");

namespace HalCamera {
namespace {

// Upper bound of 4 MiB for the minimum item size; InitMemoryInfo also refuses zero and negative
// values.
constexpr int32_t MAX_ALLOCMIN_SIZE = 0x400000;
// Item offsets are stored in 32 bits, counted from the descriptor's start.
constexpr uint64_t MAX_POOL_END = uint64_t{1} << 32;

uintptr_t AddressOf(void* apva)
{
    return reinterpret_cast<uintptr_t>(apva);
}

}  // namespace

MemoryPool::MemoryPool(uint32_t poolIndex, std::shared_ptr<ICameraBuffer> poolBuf, MappedIovaLookup mappedIova)
    : m_poolIndex(poolIndex),
      m_stopped(false),
      m_allocatorType(ALLOCATOR_TYPE_MAX),
      m_poolBuf(std::move(poolBuf)),
      m_mappedIova(mappedIova)
{
    CAM_LOGI("MemoryPool<14>: enter! poolIndex[%{public}u]", m_poolIndex);
}

MemoryPool::~MemoryPool()
{
    CAM_LOGI("~MemoryPool<19>: exit! poolIndex[%{public}u]", m_poolIndex);
}

// Each call builds a new allocator that knows nothing of items placed earlier, so it belongs
// before the first item. The view is taken last, when the offset is known to fit.
int32_t MemoryPool::Start(MemAlloctorType allocatorType, MemAllocAlgoType algoType, int32_t allocMinSize)
{
    CAM_CHECK_RETURN_RET("Start<25>", allocatorType >= ALLOCATOR_TYPE_MAX, ERR_BAD_VALUE);
    CAM_CHECK_RETURN_RET("Start<26>", algoType >= AllOC_ALGO_MAX, ERR_BAD_VALUE);
    int32_t ret = SetAllocator(allocatorType, algoType);
    CAM_CHECK_RETURN_RET("Start<28>", ret != OK, ERR_BAD_VALUE);
    m_stopped = false;
    ret = InitMemoryInfo(allocMinSize);
    if (ret == OK) {
        TakePoolView();
    }
    return ret;
}

// An allocation already past its check of the flag may still finish; the allocator's own stop, set
// in CheckAllItemClear, settles that race.
int32_t MemoryPool::Stop()
{
    m_stopped = true;
    return OK;
}

int32_t MemoryPool::SetAllocator(MemAlloctorType allocatorType, MemAllocAlgoType algoType)
{
    if (allocatorType != ALLOCATOR_TYPE_DYNAMIC_FIT) {
        CAM_LOGI("SetAllocator<46>: allocatory Type:%{public}u can't find", static_cast<uint32_t>(allocatorType));
        return ERR_BAD_VALUE;
    }
    m_memAllocator = std::make_shared<DynamicFitMemoryAllocator>(algoType);
    m_allocatorType = ALLOCATOR_TYPE_DYNAMIC_FIT;
    return OK;
}

int32_t MemoryPool::InitMemoryInfo(int32_t allocMinSize)
{
    CAM_CHECK_RETURN_RET("InitMemoryInfo<56>", m_memAllocator == nullptr, ERR_BAD_VALUE);
    CAM_CHECK_RETURN_RET("InitMemoryInfo<57>", m_poolBuf == nullptr, ERR_BAD_VALUE);
    CAM_CHECK_RETURN_RET("InitMemoryInfo<58>", allocMinSize <= 0 || allocMinSize > MAX_ALLOCMIN_SIZE, ERR_BAD_VALUE);
    const uint64_t poolSize = m_poolBuf->GetSize();
    // The allocator refuses a pool past 4 GiB; the items' offsets include
    // the pool buffer's own, so the pool must also end within 4 GiB.
    const uint64_t poolEnd = poolSize + m_poolBuf->GetOffset();
    // A pool of 0x10000000 bytes at offset 0xF8000000 ends at 0x108000000 and is refused, although
    // its size alone would fit.
    CAM_CHECK_RETURN_RET("InitMemoryInfo<59>", poolEnd > MAX_POOL_END, ERR_BAD_VALUE);
    return m_memAllocator->InitMemoryInfo(poolSize, allocMinSize);
}

void MemoryPool::TakePoolView()
{
    m_view = PoolView();
    m_view.offset = m_poolBuf->GetOffset();
    m_view.sharedFd = m_poolBuf->GetSharedFd();
    // The pool buffer's getters already add its offset; the items add their
    // own, which includes it.
    void* apva = m_poolBuf->GetApva();
    // If the getter returns 0x70001000 for a pool at offset 0x1000, the base kept is 0x70000000;
    // an item at pool offset 0x200 then carries offset 0x1200. Null stays null instead of wrapping
    // round.
    m_view.apva = (apva == nullptr) ? nullptr : reinterpret_cast<void*>(AddressOf(apva) - m_view.offset);
    // A later Start must not replace the object, or earlier items would point at freed memory.
    if (m_devices == nullptr) {
        m_devices = std::make_unique<const PoolDeviceAddresses>(m_poolBuf, m_view.offset, m_mappedIova);
    }
}

int32_t MemoryPool::AllocMemoryItem(Buffer& buffer)
{
    const int32_t ret = ERR_INVALID_OPERATION;
    CAM_CHECK_RETURN_RET("AllocMemoryItem<67>", m_poolBuf == nullptr, ret);
    CAM_CHECK_RETURN_RET("AllocMemoryItem<68>", m_memAllocator == nullptr, ret);
    CAM_CHECK_RETURN_RET("AllocMemoryItem<69>", m_stopped.load(), ret);
    const uint64_t offset = m_memAllocator->Alloc(buffer.size);
    CAM_CHECK_RETURN_RET("AllocMemoryItem<72>", offset == ULONG_MAX, ERR_BAD_VALUE);
    // The cast loses nothing: the pool ends within 4 GiB, so an item starting inside it has an
    // offset below 2^32.
    buffer.m_offset = static_cast<uint32_t>(m_view.offset + offset);
    buffer.m_apva = m_view.apva;
    buffer.m_sharedFd = m_view.sharedFd;
    // Only a pool that started has read its pool buffer's addresses.
    if (m_devices != nullptr) {
        m_devices->EnterInitial(buffer);
        buffer.m_poolDevices = m_devices.get();
    }
    CAM_LOGD("AllocMemoryItem<82>: [%{public}s] size:%{public}lu offset:%{public}lu", buffer.m_requestor.c_str(),
             static_cast<uint64_t>(buffer.size), offset);
    return OK;
}

// Works on a stopped pool too, or it could never drain. The size must still be the one passed to
// Alloc, because the allocator finds the range from offset and size.
int32_t MemoryPool::FreeMemoryItem(const Buffer& buffer)
{
    int32_t ret = ERR_INVALID_OPERATION;
    CAM_CHECK_RETURN_RET("FreeMemoryItem<89>", m_memAllocator == nullptr, ret);
    const uint64_t offset = buffer.m_offset - m_view.offset;
    ret = m_memAllocator->Free(offset, buffer.size);
    CAM_LOGD("FreeMemoryItem<93>: [%{public}s] size:%{public}lu offset:%{public}lu", buffer.m_requestor.c_str(),
             static_cast<uint64_t>(buffer.size), offset);
    return ret;
}

bool MemoryPool::CheckRelease()
{
    CAM_CHECK_RETURN_RET("CheckRelease<99>", m_memAllocator == nullptr, true);
    // This test has to come first: CheckAllItemClear stops the allocator even when it answers
    // false, which would shut a running pool.
    if (!m_stopped.load()) {
        return false;
    }
    return m_memAllocator->CheckAllItemClear();
}

void MemoryPool::DumpMemoryPoolInfo()
{
    CAM_CHECK_RETURN("DumpMemoryPoolInfo<105>", m_memAllocator == nullptr);
    m_memAllocator->DumpMemoryAllocInfo(false);
}

bool MemoryPool::CheckSamePoolBuf(const std::shared_ptr<ICameraBuffer>& buffer) const
{
    return m_poolBuf.get() == buffer.get();
}

}  // namespace HalCamera
