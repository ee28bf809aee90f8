// The pool functions of the front door.
#include <utility>

#include "camera_buf_mempool/memory_pool/memory_pool_manager.h"
#include "camera_buf_mempool/memory_pool/memory_pool_monitor.h"
#include "camera_buffer.h"
#include "camera_buffer_operator.h"
#include "camera_buffer_status.h"
#include "log/hal_log.h"

HAL_LOG_TAG("CameraBufferOperator");

namespace HalCamera {

std::shared_ptr<ICameraBuffer> CameraBufferOperator::AllocCamBufferFromMemPool(uint32_t poolIndex, BufferParam param,
                                                                               std::string requestor)
{
    // The constructor does the work of taking memory from the pool and cannot return a status, so
    // the outcome is read from IsValid() afterwards.
    auto buffer = std::make_shared<CameraBuffer>(FROM_POOL, poolIndex, param, requestor);
    // An invalid buffer is destroyed on return, when its only owner goes out of scope, and the
    // caller gets null instead.
    return buffer->IsValid() ? std::shared_ptr<ICameraBuffer>(std::move(buffer)) : nullptr;
}

std::shared_ptr<ICameraBuffer> CameraBufferOperator::AllocCamBufferFromMemPool(uint32_t poolIndex, uint32_t size,
                                                                               std::string requestor)
{
    // Zero is refused before a CameraBuffer is built, so this path never reaches the pool.
    if (size == 0) {
        CAM_LOGE(
            "AllocCamBufferFromMemPool<39>: [%{public}s]%{public}s param error, size(%{public}u), "
            "poolIndex(%{public}d)",
            LOG_MODULE_CBA, "AllocCamBufferFromMemPool", size, poolIndex);
        return nullptr;
    }
    // The byte count is widened to 64 bits and takes the place of the BufferParam that the other
    // overload passes.
    auto buffer = std::make_shared<CameraBuffer>(FROM_POOL, poolIndex, uint64_t{size}, requestor);
    return buffer->IsValid() ? std::shared_ptr<ICameraBuffer>(std::move(buffer)) : nullptr;
}

int32_t CameraBufferOperator::CreateMemoryPool(std::shared_ptr<ICameraBuffer> spBuf, MemAlloctorType allocatorType,
                                               MemAllocAlgoType algoType, int32_t allocMinSize, uint32_t& poolIndex)
{
    // MappedIovaOf is passed as a function, so the pool code can ask for a buffer's mapped address
    // through it. The new pool's number comes back through poolIndex, and this function's
    // reference to spBuf is moved on, not kept.
    return MemoryPoolManager::Instance()->CreateMemoryPool(std::move(spBuf), allocatorType, algoType, allocMinSize,
                                                           poolIndex, CameraBuffer::MappedIovaOf);
}

int32_t CameraBufferOperator::DestroyMemoryPool(uint32_t poolIndex)
{
    return MemoryPoolManager::Instance()->DestroyMemoryPool(poolIndex);
}

int32_t CameraBufferOperator::AddMonitorIspAllocMem(uint32_t poolIndex, uint64_t size)
{
    MemoryPoolMonitor::Instance()->AddMonitorIspAllocMem(poolIndex, size);
    // OK says only that the call was forwarded: the monitor's work gives no status here.
    return OK;
}

int32_t CameraBufferOperator::DelMonitorIspAllocMem(uint32_t poolIndex)
{
    MemoryPoolMonitor::Instance()->DelMonitorIspAllocMem(poolIndex);
    return OK;
}

void CameraBufferOperator::SetShareMemoryModuleAdapterCb(ShareMemAllocCb allocCb, ShareMemFreeCb freeCb)
{
    // Both callbacks are handed over in one call, so allocation and release are set as a pair.
    MemoryPoolManager::Instance()->SetShareMemoryModuleAdapterCb(std::move(allocCb), std::move(freeCb));
}

}  // namespace HalCamera
