#include "ashmem_attr.h"

#include <sys/mman.h>

#include <cinttypes>
#include <mutex>

#include "log/hal_log.h"
#include "log/osa.h"
#include "memory/camera_buf_heap.h"
#include "memory/camera_buf_share_attr.h"
#include "memory/descriptor_extent.h"

HAL_LOG_TAG("CameraBuffer-Ashmem");

namespace HalCamera {
namespace {
constexpr int32_t VIDEO_VARIABLE_INFO_BYTES = 4;
}  // namespace

AshmemAttr::AshmemAttr(const CameraBufInfo& info, const std::string& requestor)
    : m_shareAttrFd(info.GetShareAttrFd()),
      m_videoVariableInfoOffset(info.GetVideoVariableInfoOffset()),
      m_attrRequestor(requestor)
{
    // A description may carry the process-wide descriptor, which no buffer
    // closes, or its memory descriptor, which the memory's release closes: a
    // second close could close a number another thread has just been given.
    bool isProcessFd = m_shareAttrFd >= 0 && m_shareAttrFd == CameraBufHeap::Instance().CurrentShareAttrFd();
    bool isMemoryFd = m_shareAttrFd >= 0 && m_shareAttrFd == info.GetSharedFd();
    m_flags = isProcessFd ? FLAG_PROCESS_FD : (isMemoryFd ? 0 : FLAG_OWNS_FD);
    CAM_LOGV("AshmemAttr<25>: [%{public}s]import shareAttrFd %{public}d, %{public}s", LOG_MODULE_CBA, m_shareAttrFd,
             m_attrRequestor.c_str());
}

// The process-wide page would make one buffer's mark every buffer's.
AshmemAttr::AshmemAttr(const std::string& requestor) : m_attrRequestor(requestor), m_ownPageOnDemand(true) {}

// No lock: a buffer being destroyed is no other thread's to use.
AshmemAttr::~AshmemAttr()
{
    if (m_attrAddr != nullptr && (m_flags & FLAG_MAPPED) != 0) {
        if (Os::Osa::Munmap(m_attrAddr, PAGE_SIZE) != 0) {
            CAM_LOGE("ReleaseResource<54>: [%{public}s]Failed to munmap handle->attr_base, %{public}s", LOG_MODULE_CBA,
                     m_attrRequestor.c_str());
        }
    }
    // Only an owned descriptor is closed: closing the process-wide one would take it from the
    // other buffers that use it.
    if (m_shareAttrFd >= 0 && (m_flags & FLAG_OWNS_FD) != 0) {
        (void)Os::Osa::Close(m_shareAttrFd);
    }
}

// The caller holds m_attrMutex, as this may write m_shareAttrFd and m_flags. Once a descriptor is
// known it is returned unchanged, so a buffer does not move to another page.
int32_t AshmemAttr::ShareAttrFdLocked() const
{
    if (m_shareAttrFd >= 0) {
        return m_shareAttrFd;
    }
    if (m_ownPageOnDemand) {
        // A failure leaves none: the next call asks again.
        m_shareAttrFd = AllocShareAttrFd();
        if (m_shareAttrFd >= 0) {
            m_flags |= FLAG_OWNS_FD;
            CAM_LOGV("AshmemAttr<34>: [%{public}s]own shareAttrFd %{public}d, %{public}s", LOG_MODULE_CBA,
                     m_shareAttrFd, m_attrRequestor.c_str());
        }
        return m_shareAttrFd;
    }
    m_shareAttrFd = CameraBufHeap::Instance().GetShareAttrFd();
    if (m_shareAttrFd >= 0) {
        // An import without a descriptor was marked as owner; that mark must go, or the destructor
        // would close the process-wide descriptor.
        m_flags = (m_flags & ~FLAG_OWNS_FD) | FLAG_PROCESS_FD;
    }
    return m_shareAttrFd;
}

// Only looks and allocates nothing; after a failed allocation the answer is still true.
bool AshmemAttr::AwaitsOwnPage() const
{
    std::lock_guard<FfrtMutex> lock(m_attrMutex);
    return m_ownPageOnDemand && m_shareAttrFd < 0;
}

int32_t AshmemAttr::GetShareAttrFd() const
{
    std::lock_guard<FfrtMutex> lock(m_attrMutex);
    return ShareAttrFdLocked();
}

void* AshmemAttr::MapAshmemVa() const
{
    std::lock_guard<FfrtMutex> lock(m_attrMutex);
    if (m_attrAddr != nullptr) {
        return m_attrAddr;
    }
    int32_t fd = ShareAttrFdLocked();
    if (fd < 0) {
        CAM_LOGE("MapAshmemVa<75>: [%{public}s]Failed to allocate page for shared attribute region", LOG_MODULE_CBA);
        return nullptr;
    }
    // The map of a shorter descriptor is made, and its first touch faults.
    int64_t available = DescriptorPageBytes(fd);
    // Sizes 0 to 4095 are refused and 4096 passes; a negative answer does not stop the mapping
    // attempt.
    if (available >= 0 && available < static_cast<int64_t>(PAGE_SIZE)) {
        CAM_LOGE("MapAshmemVa<80>: [%{public}s]the attribute descriptor(%{public}d) holds %{public}" PRId64
                 " bytes, less than a page",
                 LOG_MODULE_CBA, fd, available);
        return nullptr;
    }
    void* addr = Os::Osa::Mmap(nullptr, PAGE_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (addr == MAP_FAILED) {
        // The descriptor stays: a later call maps this buffer's own page, not another one.
        CAM_LOGE("MapAshmemVa<82>: [%{public}s]Failed to mmap shared attribute region", LOG_MODULE_CBA);
        return nullptr;
    }
    m_attrAddr = addr;
    m_flags |= FLAG_MAPPED;
    return m_attrAddr;
}

// Takes no lock itself, because MapAshmemVa does and the offset does not change after
// construction. The page is mapped before the offset is checked.
void* AshmemAttr::GetVideoVariableInfoAddr() const
{
    auto* page = static_cast<uint8_t*>(MapAshmemVa());
    if (page == nullptr || m_videoVariableInfoOffset == -1) {
        CAM_LOGE("GetVideoVariableInfoAddr<94>: [%{public}s]videoVariableInfoOffset = %{public}d", LOG_MODULE_CBA,
                 m_videoVariableInfoOffset);
        return nullptr;
    }
    // The 4 bytes must end within the page: offset 4092 is the last one accepted, as 4093 would
    // reach byte 4096.
    if (m_videoVariableInfoOffset < 0 ||
        m_videoVariableInfoOffset > static_cast<int32_t>(PAGE_SIZE) - VIDEO_VARIABLE_INFO_BYTES) {
        CAM_LOGE("GetVideoVariableInfoAddr<98>: [%{public}s]attr buffer size is not enough", LOG_MODULE_CBA);
        return nullptr;
    }
    return page + m_videoVariableInfoOffset;
}

}  // namespace HalCamera
