// The process-wide shared attribute descriptor, asked of the graphics
// allocator with a handle record that describes no buffer.
#include "memory/camera_buf_share_attr.h"

#include "gralloc_priv_itf.h"
#include "log/hal_log.h"
#include "log/handle_record.h"
#include "memory/camera_buf_heap.h"

HAL_LOG_TAG("CameraBuffer-DmaBufHeap");

namespace HalCamera {

int32_t AllocShareAttrFd()
{
    HandleRecord record;
    if (gralloc::GrallocPrivItf::AllocAttrBuffer(record.Handle()) != 0) {
        CAM_LOGE("CreateShareAttrFd<63>: failed to alloc shareattrFd");
        return -1;
    }
    int32_t fd = record.Word<HandleRecord::ATTR_FD_OFFSET>();
    if (fd < 0) {
        CAM_LOGE("CreateShareAttrFd<68>: [%{public}s]Failed to allocate page for shared attribute region",
                 LOG_MODULE_CBA);
        return -1;
    }
    return fd;
}

void CameraBufHeap::CreateShareAttrFd()
{
    m_shareAttrFd.store(AllocShareAttrFd(), std::memory_order_release);
}

}  // namespace HalCamera
