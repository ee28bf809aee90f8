// The library's front door: every camera buffer is made here and comes back
// as a shared reference; an empty reference means failure (the log says why).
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
    // Over a descriptor the caller keeps (and closes after the buffer is gone).
    static std::shared_ptr<ICameraBuffer> AllocCamBufferByFd(int32_t fd, uint32_t size, std::string requestor);
    // Takes over both descriptors of the description: they close with the buffer.
    static std::shared_ptr<ICameraBuffer> PackCamBuffer(const CameraBufInfo& info, std::string requestor);
    // The same bytes as the source, which stays alive as long as the clone.
    static std::shared_ptr<ICameraBuffer> CloneCamBuffer(std::shared_ptr<ICameraBuffer> inBuffer,
                                                         std::string requestor);
    // A region of the source with the caller's geometry; offset counts from the source's first byte.
    static std::shared_ptr<ICameraBuffer> SplitCamBuffer(std::shared_ptr<ICameraBuffer> bulkBuffer,
                                                         InputBufInfo inputBufInfo, std::string requestor);
    // A region of the source laid out by the library.
    static std::shared_ptr<ICameraBuffer> SplitCamBufferEx(std::shared_ptr<ICameraBuffer> bulkBuffer,
                                                           const SubBufInfo& subBufInfo, std::string requestor);
    // A part of a memory pool laid out for the parameters; indices 1 to 10
    // ask the host's share-memory module.
    static std::shared_ptr<ICameraBuffer> AllocCamBufferFromMemPool(uint32_t poolIndex, BufferParam param,
                                                                    std::string requestor);
    // A part of a memory pool of that many bytes, rounded up to whole pages.
    static std::shared_ptr<ICameraBuffer> AllocCamBufferFromMemPool(uint32_t poolIndex, uint32_t size,
                                                                    std::string requestor);
    // A pool over the caller's buffer, which the pool keeps alive; its
    // index (above 10) is written out.
    static int32_t CreateMemoryPool(std::shared_ptr<ICameraBuffer> spBuf, MemAlloctorType allocatorType,
                                    MemAllocAlgoType algoType, int32_t allocMinSize, uint32_t& poolIndex);
    // A pool with live parts goes when its last part does.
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
