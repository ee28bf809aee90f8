// The process-wide shared attribute descriptor, asked of the graphics
// allocator with a handle record that describes no buffer.
#include <cstring>

#include "gralloc_priv_itf.h"
#include "log/hal_log.h"
#include "memory/camera_buf_heap.h"

HAL_LOG_TAG("CameraBuffer-DmaBufHeap");

namespace HalCamera {
namespace {

constexpr size_t HANDLE_RECORD_SIZE = 288;
constexpr size_t RESERVED_FD_OFFSET = 56;

struct RecordWord {
    size_t offset;
    int32_t value;
};

// Every other byte of the record is zero.
constexpr RecordWord EMPTY_HANDLE_RECORD[] = {
    {0, -1},           // buffer descriptor: none
    {20, -1},          // graphics format: none
    {48, 1},           // reserved descriptors
    {52, 57},          // reserved integers
    {56, -1},          // reserved descriptor: receives the attribute descriptor
    {100, 1},          // as in every handle record
    {112, 0x3141592},  // record tag
    {132, -1},         // compression marker: none
};

}  // namespace

void CameraBufHeap::CreateShareAttrFd()
{
    alignas(BufferHandle) unsigned char record[HANDLE_RECORD_SIZE] = {};
    for (const RecordWord& word : EMPTY_HANDLE_RECORD) {
        (void)memcpy(record + word.offset, &word.value, sizeof(word.value));
    }
    if (gralloc::GrallocPrivItf::AllocAttrBuffer(reinterpret_cast<BufferHandle*>(record)) != 0) {
        CAM_LOGE("CreateShareAttrFd<63>: failed to alloc shareattrFd");
        return;
    }
    int32_t fd = -1;
    (void)memcpy(&fd, record + RESERVED_FD_OFFSET, sizeof(fd));
    m_shareAttrFd.store(fd, std::memory_order_release);
    if (fd < 0) {
        CAM_LOGE("CreateShareAttrFd<68>: [%{public}s]Failed to allocate page for shared attribute region",
                 LOG_MODULE_CBA);
    }
}

}  // namespace HalCamera
