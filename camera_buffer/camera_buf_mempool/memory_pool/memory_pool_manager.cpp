/*
 * Routes each allocation and free by pool index, either to the library's own pools or to the
 * host's callbacks, and keeps the map of the own pools. A pool enters the map only after it has
 * started; DestroyMemoryPool or the free of its last item takes it out once it is stopped and
 * empty. Item calls hold the reader side of m_mutex, creation and release the writer side, so a
 * release has to begin after the reader section has ended. Failures and timings are logged around
 * the routing, outside that lock.
 */
#include "camera_buf_mempool/memory_pool/memory_pool_manager.h"

#include <sys/time.h>

#include <cstdint>
#include <mutex>
#include <utility>

#include "buffer.h"
#include "camera_buf_mempool/memory_pool/memory_pool.h"
#include "camera_buf_mempool/memory_pool/memory_pool_monitor.h"
#include "camera_buffer_status.h"
#include "log/hal_log.h"
#include "log/osa.h"
#include "monitor/monitor_registry.h"

HAL_LOG_TAG("MemoryPoolManager");

namespace HalCamera {
namespace {

constexpr uint64_t US_PER_S = 1000000;

// Only the info line prints the cost: below that level the clock is not read.
uint64_t WallClockUs()
{
    if (!Log::Enabled(Log::GATE_INFO)) {
        return 0;
    }
    struct timeval now {};
    if (Os::Osa::GetTimeOfDay(&now) != 0) {
        return 0;
    }
    return static_cast<uint64_t>(now.tv_sec) * US_PER_S + static_cast<uint64_t>(now.tv_usec);
}

// No lock: a buffer gains and loses its pool memory only in its constructor
// and its destructor, when no other thread holds it.
uint64_t SpecialIovaOf(const Buffer& buffer)
{
    auto entry = buffer.m_iovaMap.find(CAMERA_DEVICE_SPECIAL_IOVA);
    return (entry != buffer.m_iovaMap.end()) ? entry->second : 0;
}

}  // namespace

MemoryPoolManager* MemoryPoolManager::Instance()
{
    // Never destroyed: its pools hold camera buffers, which need the monitor.
    static MemoryPoolManager* instance = new MemoryPoolManager();
    return instance;
}

MemoryPoolManager::MemoryPoolManager() : m_shareMemPoolMaxIndex(PoolIndexSequence::SHARE_MEM_POOL_MAX_INDEX)
{
    CAM_LOGI("MemoryPoolManager<15>: enter!");
}

// Skips indices still in the map, such as that of a destroyed pool waiting for its last item, in
// case the sequence offers one again.
uint32_t MemoryPoolManager::NextPoolIndexLocked()
{
    uint32_t index = m_poolIndexSeq.Next();
    while (m_memoryPools.count(index) != 0) {
        index = m_poolIndexSeq.Next();
    }
    return index;
}

int32_t MemoryPoolManager::CreateMemoryPool(std::shared_ptr<ICameraBuffer> spBuf, MemAlloctorType allocatorType,
                                            MemAllocAlgoType algoType, int32_t allocMinSize, uint32_t& poolIndex,
                                            MappedIovaLookup mappedIova)
{
    CAM_CHECK_RETURN_RET("CreateMemoryPool<137>", spBuf == nullptr, ERR_NO_MEMORY);
    // Held to the end, so that the duplicate check, the choice of index and the insertion are one
    // step: two callers with the same buffer cannot both pass the check.
    std::lock_guard<ReadMostlyMutex> lock(m_mutex);
    auto it = m_memoryPools.begin();
    // Compares buffer objects, not their contents. A stopped pool that is still draining counts as
    // well, so its buffer cannot back a second pool until the first is released.
    while (it != m_memoryPools.end() && !it->second->CheckSamePoolBuf(spBuf)) {
        ++it;
    }
    CAM_CHECK_RETURN_RET("CreateMemoryPool<142>", it != m_memoryPools.end(), ERR_ALREADY_EXISTS);
    const uint32_t index = NextPoolIndexLocked();
    poolIndex = index;
    auto pool = std::make_shared<MemoryPool>(index, spBuf, mappedIova);
    // Runs before the insertion, so a pool that fails to start is never visible to item calls.
    // Whatever the error was, the caller sees ERR_BAD_VALUE.
    int32_t ret = pool->Start(allocatorType, algoType, allocMinSize);
    CAM_CHECK_RETURN_RET("CreateMemoryPool<149>", ret != OK, ERR_BAD_VALUE);
    m_memoryPools[index] = std::move(pool);
    // Still under the writer side: an item call must first get the reader side, so the pool's
    // first item finds its monitor entry in place.
    MemoryPoolMonitor::Instance()->AddMonitorMemPool(index, spBuf->GetSize());
    CAM_LOGI("CreateMemoryPool<152>: create poolIndex(%{public}u) ok!", index);
    return OK;
}

// Returns OK also when live items delay the release; the last free then completes it. Indices of
// the host's module are refused.
int32_t MemoryPoolManager::DestroyMemoryPool(uint32_t poolIndex)
{
    if (poolIndex <= m_shareMemPoolMaxIndex) {
        return ERR_FAILED;
    }
    // This copy keeps the pool alive without the lock, which cannot be held here because
    // ReleaseMemoryPool takes its writer side.
    std::shared_ptr<IMemoryPool> pool = GetMemoryPool(poolIndex);
    if (pool == nullptr) {
        CAM_LOGE("DestroyMemoryPool<171>: poolIndex(%{public}u) already release!", poolIndex);
        return OK;
    }
    (void)pool->Stop();
    // Stop has to come before this, since CheckRelease answers false for a running pool.
    if (pool->CheckRelease()) {
        ReleaseMemoryPool(poolIndex, pool);
    } else {
        CAM_LOGI("DestroyMemoryPool<167>: poolIndex(%{public}u) not all item cleared!", poolIndex);
        pool->DumpMemoryPoolInfo();
    }
    return OK;
}

// Removes whichever pool is registered now without asking whether it is empty; that is for the
// caller to know, as items point into the pool.
void MemoryPoolManager::ReleaseMemoryPool(uint32_t poolIndex)
{
    ReleaseMemoryPool(poolIndex, GetMemoryPool(poolIndex));
}

// The caller's reference outlives the erase. The pool's destructor therefore runs after the lock
// is given back, and no new pool can take the old one's address and pass the comparison below.
void MemoryPoolManager::ReleaseMemoryPool(uint32_t poolIndex, const std::shared_ptr<IMemoryPool>& pool)
{
    std::lock_guard<ReadMostlyMutex> lock(m_mutex);
    auto registered = m_memoryPools.find(poolIndex);
    // A destroy and the free of the last item may both find the pool empty:
    // the first of them releases it.
    if (pool == nullptr || registered == m_memoryPools.end() || registered->second != pool) {
        return;
    }
    m_memoryPools.erase(registered);
    MemoryPoolMonitor::Instance()->DelMonitorMemPool(poolIndex);
    CAM_LOGI("ReleaseMemoryPool<238>: delete poolIndex(%{public}u) ok!", poolIndex);
}

std::shared_ptr<IMemoryPool> MemoryPoolManager::GetMemoryPool(uint32_t poolIndex)
{
    ReadMostlyMutex::Reader lock(m_mutex);
    auto pool = m_memoryPools.find(poolIndex);
    return (pool != m_memoryPools.end()) ? pool->second : nullptr;
}

int32_t MemoryPoolManager::AllocMem(uint32_t poolIndex, Buffer& buffer, const std::string& name)
{
    if (poolIndex == 0) {
        CAM_LOGE("AllocMem<87>: buffer(%{public}s) alloc from invalid poolIndex!", buffer.m_requestor.c_str());
        return ERR_BAD_INDEX;
    }
    const uint64_t startUs = WallClockUs();
    // With a limit of 10, index 10 goes to the host's module and index 11 to an own pool.
    const int32_t ret = (poolIndex > m_shareMemPoolMaxIndex) ? AllocMemByMemoryPool(poolIndex, buffer, name)
                                                             : AllocMemByShareMemoryModule(poolIndex, buffer, name);
    const uint64_t endUs = WallClockUs();
    if (ret != OK) {
        CAM_LOGE("AllocMem<100>: alloc mem failed! poolIndex(%{public}d), requestor(%{public}s)", poolIndex,
                 buffer.m_requestor.c_str());
        // The reader lock of the item call is already released here, so the dumps do not hold up a
        // create or release.
        MemoryPoolMonitor::Instance()->DumpMemPoolInfo(poolIndex);
        MonitorRegistry::Instance()->DumpMonitorLog();
    }
    CAM_LOGI(
        "AllocMem<106>: AllocMem[%{public}s] form pool[%{public}d], size(%{public}lu) offset(%{public}u) "
        "base_r8va(0x%{public}lx) costTime: %{public}lu",
        name.c_str(), poolIndex, static_cast<uint64_t>(buffer.size), buffer.m_offset, SpecialIovaOf(buffer),
        endUs - startUs);
    return ret;
}

int32_t MemoryPoolManager::FreeMem(uint32_t poolIndex, Buffer& buffer)
{
    if (poolIndex == 0) {
        CAM_LOGE("FreeMem<113>: buffer(%{public}s) free from invalid poolIndex!", buffer.m_requestor.c_str());
        return ERR_BAD_INDEX;
    }
    const uint64_t startUs = WallClockUs();
    // The module's path needs no index: the key saved in the buffer at allocation names the block.
    const int32_t ret = (poolIndex > m_shareMemPoolMaxIndex) ? FreeMemByMemoryPool(poolIndex, buffer)
                                                             : FreeMemByShareMemoryModule(buffer);
    const uint64_t endUs = WallClockUs();
    if (ret != OK) {
        CAM_LOGE("FreeMem<126>: free mem failed! poolIndex(%{public}d), requestor(%{public}s)", poolIndex,
                 buffer.m_requestor.c_str());
    }
    CAM_LOGI(
        "FreeMem<130>: FreeMem[%{public}s] form pool[%{public}d], size(%{public}lu) offset(%{public}u) "
        "base_r8va(0x%{public}lx) costTime: %{public}lu",
        buffer.m_requestor.c_str(), poolIndex, static_cast<uint64_t>(buffer.size), buffer.m_offset,
        SpecialIovaOf(buffer), endUs - startUs);
    return ret;
}

// The item calls run under the reader's side of the map lock rather than on a
// copied reference: eight threads sharing a pool would otherwise all count on
// one reference counter. A destroy still stops the pool meanwhile; only its
// release waits for the calls in flight.
int32_t MemoryPoolManager::AllocMemByMemoryPool(uint32_t poolIndex, Buffer& buffer, const std::string&)
{
    ReadMostlyMutex::Reader lock(m_mutex);
    auto registered = m_memoryPools.find(poolIndex);
    if (registered == m_memoryPools.end()) {
        CAM_LOGE("AllocMemByMemoryPool<180>: memoryPool(%{public}u) is nullptr", poolIndex);
        return ERR_NO_INIT;
    }
    // Placing and recording share one reader section, so the pool cannot be released between the
    // two. The lock order is this map, then the monitor's.
    const int32_t ret = registered->second->AllocMemoryItem(buffer);
    if (ret == OK) {
        MemoryPoolMonitor::Instance()->AddMonitorMemPoolBuffer(buffer);
    }
    return ret;
}

int32_t MemoryPoolManager::FreeMemByMemoryPool(uint32_t poolIndex, Buffer& buffer)
{
    int32_t ret = OK;
    // Filled inside the reader section but used after it: releasing there would wait for the
    // writer side while this thread still holds the reader side. The reference is copied only when
    // the pool turns out empty.
    std::shared_ptr<IMemoryPool> emptied;
    // The pool may go once its items are back.
    buffer.m_poolDevices = nullptr;
    {
        ReadMostlyMutex::Reader lock(m_mutex);
        auto registered = m_memoryPools.find(poolIndex);
        if (registered == m_memoryPools.end()) {
            CAM_LOGE("FreeMemByMemoryPool<191>: memoryPool(%{public}u) is nullptr", poolIndex);
            return ERR_NO_INIT;
        }
        IMemoryPool& pool = *registered->second;
        // The record goes before the bits: once they are back, a destroy may
        // find the pool empty and delete its record.
        MemoryPoolMonitor::Instance()->DelMonitorMemPoolBuffer(buffer);
        ret = pool.FreeMemoryItem(buffer);
        // On a running pool this reads one flag and returns false, so ordinary frees do not scan
        // the allocator.
        if (pool.CheckRelease()) {
            emptied = registered->second;
        }
    }
    if (emptied != nullptr) {
        ReleaseMemoryPool(poolIndex, emptied);
    }
    return ret;
}

int32_t MemoryPoolManager::AllocMemByShareMemoryModule(uint32_t poolIndex, Buffer& buffer, const std::string& name)
{
    // The module is asked in 32 bits: a larger request would be cut.
    CAM_CHECK_RETURN_RET("AllocMemByShareMemoryModule<205>", buffer.size > UINT32_MAX, ERR_BAD_VALUE);
    std::shared_ptr<IShareMemoryItem> item;
    if (!m_shareMemCallbacks.Alloc(poolIndex, name, static_cast<uint32_t>(buffer.size), item)) {
        return ERR_FAILED;
    }
    if (item == nullptr || !item->IsValid()) {
        return ERR_FAILED;
    }
    const uint32_t offset = item->GetMemOffset();
    buffer.m_sharedFd = item->GetFd();
    buffer.m_offset = offset;
    const uint64_t virtAddr = item->GetVirtAddr();
    // The buffer stores the descriptor's base, not the block's address: 0x50003000 at offset
    // 0x3000 gives 0x50000000. An address not above the offset is skipped, since the difference
    // would be null or wrap round.
    if (offset < virtAddr) {
        buffer.m_apva = reinterpret_cast<void*>(static_cast<uintptr_t>(virtAddr - offset));
    }
    const uint32_t devIova = item->GetDevIova();
    // Same conversion for the device addresses: 0x80003000 at offset 0x3000 is entered as
    // 0x80000000, while a zero address enters nothing.
    if (devIova > offset) {
        buffer.SetIova(devIova - offset, CAMERA_DEVICE_DEFAULT);
    }
    const uint32_t specialIova = item->GetSpecialIova();
    if (specialIova > offset) {
        buffer.SetIova(specialIova - offset, CAMERA_DEVICE_SPECIAL_IOVA);
    }
    // The module frees by the block's key, whatever the buffer's entry 257
    // holds by then; the item stays alive until it is freed.
    buffer.m_shareMemKey = specialIova;
    // Moved last, because the getters above still read through item.
    buffer.m_shareMemItem = std::move(item);
    return OK;
}

int32_t MemoryPoolManager::FreeMemByShareMemoryModule(Buffer& buffer)
{
    int32_t ret = ERR_FAILED;
    // When the callback could not be run, the buffer keeps its item. Once it has run, the item is
    // dropped whatever result the module reported.
    if (!m_shareMemCallbacks.Free(buffer.m_shareMemKey, ret)) {
        return ERR_FAILED;
    }
    buffer.m_shareMemItem.reset();
    return ret;
}

void MemoryPoolManager::SetShareMemoryModuleAdapterCb(ShareMemAllocCb allocCb, ShareMemFreeCb freeCb)
{
    m_shareMemCallbacks.Replace(std::move(allocCb), std::move(freeCb));
}

}  // namespace HalCamera
