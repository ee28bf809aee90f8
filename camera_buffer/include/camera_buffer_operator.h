// The library's front door: every camera buffer is made here and comes back
// as a shared reference; an empty reference means failure (the log says why,
// at error level; no status reaches the caller of a buffer request).
//
// Threads: every function of the library's public headers may be called from
// any thread, on any buffer, at the same time; the library starts no thread.
// What is serialised: the device address queries of one buffer (GetIova,
// GetIovaSize), through its sources too; every NPU mapping of the process;
// the creation and destruction of memory pools. CPU addresses, setters and
// cache operations take no lock: ordering a buffer's writes against its cache
// calls is the caller's.
//
// Lifetime: a clone, a split and a pool part each hold a reference to their
// source (the pool's buffer), so a source outlives every buffer made from it;
// the last reference to a buffer gives back every mapping and descriptor it took.
#ifndef CAMERA_BUFFER_OPERATOR_H
#define CAMERA_BUFFER_OPERATOR_H

#include <cstdint>
#include <memory>
#include <string>

#include "camera_buf_info.h"
#include "camera_buffer_export.h"
#include "i_share_memory_item.h"
#include "icamera_buffer.h"

namespace HalCamera {

class CAMERA_BUFFER_EXPORT CameraBufferOperator {
public:
    // Memory from the heap the usage selects, laid out for the format.
    static std::shared_ptr<ICameraBuffer> AllocCamBuffer(uint32_t width, uint32_t height, uint32_t format,
                                                         uint64_t usage, std::string requestor);
    // Over a descriptor the caller keeps (and closes after the buffer is gone);
    // refused for a negative descriptor or size 0.
    static std::shared_ptr<ICameraBuffer> AllocCamBufferByFd(int32_t fd, uint32_t size, std::string requestor);
    // Takes over both descriptors of the description: they close with the
    // buffer. Never refused, even for a description without a descriptor.
    static std::shared_ptr<ICameraBuffer> PackCamBuffer(const CameraBufInfo& info, std::string requestor);
    // The same bytes as the source, which stays alive as long as the clone.
    static std::shared_ptr<ICameraBuffer> CloneCamBuffer(std::shared_ptr<ICameraBuffer> inBuffer,
                                                         std::string requestor);
    // A region of the source with the caller's geometry; offset counts from
    // the source's first byte. Holds the source alive.
    static std::shared_ptr<ICameraBuffer> SplitCamBuffer(std::shared_ptr<ICameraBuffer> bulkBuffer,
                                                         InputBufInfo inputBufInfo, std::string requestor);
    // A region of the source laid out by the library. Holds the source alive.
    static std::shared_ptr<ICameraBuffer> SplitCamBufferEx(std::shared_ptr<ICameraBuffer> bulkBuffer,
                                                           const SubBufInfo& subBufInfo, std::string requestor);
    // A part of a memory pool laid out for the parameters; indices 1 to 10
    // ask the host's share-memory module.
    static std::shared_ptr<ICameraBuffer> AllocCamBufferFromMemPool(uint32_t poolIndex, BufferParam param,
                                                                    std::string requestor);
    // A part of a memory pool of that many bytes, rounded up to whole pages;
    // refused for size 0. A part holds its pool's buffer alive.
    static std::shared_ptr<ICameraBuffer> AllocCamBufferFromMemPool(uint32_t poolIndex, uint32_t size,
                                                                    std::string requestor);
    // A pool over the caller's buffer, which the pool keeps alive; its
    // index (above 10) is written out. OK, ERR_NO_MEMORY (no buffer),
    // ERR_ALREADY_EXISTS (a pool over that buffer exists) or ERR_BAD_VALUE
    // (the allocator could not start).
    static int32_t CreateMemoryPool(std::shared_ptr<ICameraBuffer> spBuf, MemAlloctorType allocatorType,
                                    MemAllocAlgoType algoType, int32_t allocMinSize, uint32_t& poolIndex);
    // A pool with live parts goes when its last part does. OK, also for a
    // pool already gone; ERR_FAILED for an index of 10 or less.
    static int32_t DestroyMemoryPool(uint32_t poolIndex);
    // The ISP's own allocations inside a pool, for the buffer monitor; 0.
    static int32_t AddMonitorIspAllocMem(uint32_t poolIndex, uint64_t size);
    static int32_t DelMonitorIspAllocMem(uint32_t poolIndex);
    // The callbacks of pool indices 1 to 10; either may be empty.
    static void SetShareMemoryModuleAdapterCb(ShareMemAllocCb allocCb, ShareMemFreeCb freeCb);
    // Neither rounded nor limited; 0 for a format the library cannot lay out.
    static uint32_t CalcImageStride(uint32_t width, uint32_t height, uint32_t format, uint64_t usage);
    static uint64_t CalcImageSize(uint32_t width, uint32_t height, uint32_t format, uint64_t usage);
};

}  // namespace HalCamera

#endif
