#include "memory/camera_buf_heap.h"

#include <fcntl.h>
#include <linux/dma-buf.h>
#include <linux/dma-heap.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "buffer.h"
#include "camera_buffer_status.h"
#include "log/hal_log.h"
#include "log/hal_scoped_trace.h"
#include "log/osa.h"
#include "log/stopwatch.h"
#include "monitor/camera_buffer_monitor.h"

HAL_LOG_TAG("CameraBuffer-DmaBufHeap");

namespace HalCamera {
namespace {

// The values index HEAP_NAMES, so they must stay contiguous from 0 and in the same order as the
// names.
enum HeapId : uint32_t {
    HEAP_SYSTEM = 0,
    HEAP_CARVEOUT = 1,
    HEAP_SEC = 2,
    HEAP_IRIS = 3,
    HEAP_TINY = 4,
    HEAP_PROTECT = 5,
    HEAP_MISC = 6,
    HEAP_TUI = 7,
    HEAP_ISPNN = 8,
    HEAP_AOD = 9,
    HEAP_CPA = 10,
};

// Heap number -> heap device name.
constexpr const char* HEAP_NAMES[] = {
    "system_heap",    // HEAP_SYSTEM
    "carveout_heap",  // HEAP_CARVEOUT
    "sec_heap",       // HEAP_SEC
    "iris_heap",      // HEAP_IRIS
    "tiny_heap",      // HEAP_TINY
    "protect_heap",   // HEAP_PROTECT
    "misc_heap",      // HEAP_MISC
    "tui_heap",       // HEAP_TUI
    "ispnn_heap",     // HEAP_ISPNN
    "aod_heap",       // HEAP_AOD
    "cpa_heap",       // HEAP_CPA
};
// HEAP_CPA is 10, so 11 names are required. A number added after HEAP_CPA must replace it here;
// the order of the names is not checked.
static_assert(sizeof(HEAP_NAMES) / sizeof(HEAP_NAMES[0]) == HEAP_CPA + 1, "one name per heap number");

const char* const HEAP_DEVICE_DIR = "/dev/dma_heap/";

// Heap flags understood by the vendor heaps.
constexpr uint32_t HEAP_FLAG_SW_READ_OFTEN = 0x1;
constexpr uint32_t HEAP_FLAG_SECURE = 0x8;
constexpr uint32_t HEAP_FLAG_CAMERA_CMA = 0x10;

// These flags apply to the new buffer descriptor, not to the heap device: it can be mapped for
// reading and writing and is closed on exec.
constexpr uint32_t DMABUF_FD_FLAGS = O_RDWR | O_CLOEXEC;

// Device to CPU opens a read access, which lets the CPU see what the device wrote. CPU to device
// ends a write access, which pushes CPU writes out to memory. Each direction issues just one half
// of the kernel's START/END pair.
constexpr uint64_t SyncFlags(SyncDirection direction)
{
    return (direction == SYNC_DEVICE_TO_CPU) ? (DMA_BUF_SYNC_READ | DMA_BUF_SYNC_START)
                                             : (DMA_BUF_SYNC_WRITE | DMA_BUF_SYNC_END);
}

// Names the DMA-buf after its requestor, so that the kernel's bufinfo and a
// process's fdinfo show who holds the memory. A nameless buffer works as well,
// so a refusal is only a warning.
void NameAfterRequestor(int32_t fd, const std::string& requestor)
{
    // The kernel refuses a name of DMA_BUF_NAME_LEN bytes or more, its NUL included.
    std::string name = requestor.substr(0, DMA_BUF_NAME_LEN - 1);
    if (Os::Osa::Ioctl(fd, DMA_BUF_SET_NAME, name.c_str()) < 0) {
        int error = errno;
        CAM_LOGW("NameAfterRequestor<78>: [%{public}s]cannot name dmabuf(%{public}d) %{public}s: %{public}s",
                 LOG_MODULE_CBA, fd, name.c_str(), std::strerror(error));
    }
}

}  // namespace

CameraBufHeap& CameraBufHeap::Instance()
{
    // Built on the first call, with thread-safe initialisation; the base constructor reads the
    // settings at that moment.
    static CameraBufHeap instance;
    return instance;
}

void CameraBufHeap::GetDmaBufHeapNames(const Usage& usage, std::vector<std::string>& heapNames) const
{
    // The order of the tests is the priority: a contiguous request goes to misc_heap even if the
    // usage is also secure, and a usage that matches no test stays on system_heap.
    uint32_t heap = HEAP_SYSTEM;
    if (usage.CheckIsContiguousBuffer()) {
        heap = HEAP_MISC;
    } else if (usage.CheckIsCameraHeapOrSystemHeapBuffer()) {
        heap = HEAP_SYSTEM;
    } else if (usage.CheckIsSecBuffer()) {
        // Secure buffers have two heaps: sec_heap when the IRIS check is true, iris_heap
        // otherwise.
        heap = usage.CheackIsSetIRISDeamon() ? HEAP_SEC : HEAP_IRIS;
    } else if (usage.CheckIsISPNNBuffer()) {
        heap = HEAP_ISPNN;
    }
    // Appends to the caller's list without clearing it, and adds exactly one name per call.
    heapNames.emplace_back(HEAP_NAMES[heap]);
}

uint32_t CameraBufHeap::HeapFlags(const Usage& usage) const
{
    // The flags are gathered independently of the heap choice, so a secure usage carries
    // HEAP_FLAG_SECURE whichever heap was picked.
    uint32_t flags = 0;
    if (usage.CheckIsSecBuffer()) {
        flags |= HEAP_FLAG_SECURE;
    }
    if (usage.UsageForSWReadOften()) {
        flags |= HEAP_FLAG_SW_READ_OFTEN;
    }
    flags |= usage.GetSystemCacheFlags();
    // Only a platform with a camera CMA region can serve the CMA flag.
    if (m_cmaBufSupport != 0 && usage.UsageForCameraCMA()) {
        flags |= HEAP_FLAG_CAMERA_CMA;
    }
    return flags;
}

int32_t CameraBufHeap::OpenDmaBufHeap(const std::string& heapName, int& openError)
{
    {
        ReadMostlyMutex::Reader reader(m_mutex);
        auto cached = m_heapFds.find(heapName);
        if (cached != m_heapFds.end()) {
            return cached->second.Get();
        }
    }
    std::lock_guard<ReadMostlyMutex> guard(m_mutex);
    auto cached = m_heapFds.find(heapName);
    if (cached != m_heapFds.end()) {
        return cached->second.Get();  // opened by another thread meanwhile
    }
    std::string path = HEAP_DEVICE_DIR + heapName;
    int32_t fd = Os::Osa::Open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        openError = errno;  // before anything else can change it
        return -1;
    }
    m_heapFds.emplace(heapName, UniqueFd(fd));
    CAM_LOGD("OpenDmaBufHeap<89>: [%{public}s]open %{public}s succ, heapFd(%{public}d)", LOG_MODULE_CBA,
             heapName.c_str(), fd);
    return fd;
}

int32_t CameraBufHeap::AllocSingleHeapFd(Buffer& buffer, const Usage& usage, const std::string& heapName)
{
    int openError = 0;
    int32_t heapFd = OpenDmaBufHeap(heapName, openError);
    if (heapFd < 0) {
        CAM_LOGE("AllocSingleHeapFd<99>: [%{public}s]dmabuf heap client fd error, %{public}s", LOG_MODULE_CBA,
                 heapName.c_str());
        CAM_LOGE("AllocSingleHeapFd<156>: [%{public}s]cannot open %{public}s%{public}s: %{public}s (errno %{public}d)",
                 LOG_MODULE_CBA, HEAP_DEVICE_DIR, heapName.c_str(), std::strerror(openError), openError);
        return ERR_CAMERA_BUFFER_INVALID_OPERATION;
    }
    uint32_t heapFlags = HeapFlags(usage);
    dma_heap_allocation_data request{};
    request.len = buffer.size;
    request.fd = 0;
    request.fd_flags = DMABUF_FD_FLAGS;
    request.heap_flags = heapFlags;
    Stopwatch stopwatch;
    int ret = Os::Osa::Ioctl(heapFd, DMA_HEAP_IOCTL_ALLOC, &request);
    std::optional<uint32_t> elapsedUs = stopwatch.ElapsedUs();
    UniqueFd allocated(ret < 0 ? -1 : static_cast<int32_t>(request.fd));

    CameraBufferMonitor* monitor = CameraBufferMonitor::Instance();
    if (monitor->CheckTime("AllocSingleHeapFd", elapsedUs, buffer) == ERR_CAMERA_BUFFER_TIMEOUT) {
        monitor->DumpMonitorLog();
        return ERR_CAMERA_BUFFER_TIMEOUT;  // the new descriptor closes with `allocated`
    }
    if (ret < 0) {
        CAM_LOGE(
            "AllocSingleHeapFd<128>: [%{public}s]alloc fd failed, mClientFd(%{public}d) size(%{public}lu), "
            "usage(%{public}#lx), heapName(%{public}s), dmabufFlags(%{public}#x), requestor(%{public}s)",
            LOG_MODULE_CBA, heapFd, buffer.size, usage.GetUsage(), heapName.c_str(), heapFlags,
            buffer.m_requestor.c_str());
        monitor->DumpMonitorLog();
        return ERR_CAMERA_BUFFER_INVALID_OPERATION;
    }
    NameAfterRequestor(allocated.Get(), buffer.m_requestor);
    buffer.m_sharedFd = allocated.Release();
    buffer.m_state |= BUF_STATE_HEAP_FD;

    // A fresh buffer may still have stale lines in the CPU cache; secure memory has no CPU view.
    if (usage.IsNeedApva()) {
        dma_buf_sync clean{};
        clean.flags = SyncFlags(SYNC_CPU_TO_DEVICE);
        if (Os::Osa::Ioctl(buffer.m_sharedFd, DMA_BUF_IOCTL_SYNC, &clean) < 0) {
            CAM_LOGE(
                "AllocSingleHeapFd<144>: [%{public}s]fail to clean cache after alloc dmabufheap memory! "
                "heapName(%{public}s), mClientFd(0x%{public}x),size(%{public}lu), usage(%{public}#lx), "
                "sharedFd(0x%{public}x), requestor(%{public}s)",
                LOG_MODULE_CBA, heapName.c_str(), heapFd, buffer.size, usage.GetUsage(), buffer.m_sharedFd,
                buffer.m_requestor.c_str());
            monitor->DumpMonitorLog();
            return ERR_CAMERA_BUFFER_INVALID_OPERATION;
        }
    }
    CAM_LOGD(
        "AllocSingleHeapFd<154>: [%{public}s]alloc fd success! heapName(%{public}s), mClientFd(0x%{public}x), "
        "size(%{public}lu), usage(%{public}#lx),sharedFd(0x%{public}x), elapseTime(%{public}uus), "
        "requestor(%{public}s)",
        LOG_MODULE_CBA, heapName.c_str(), heapFd, buffer.size, usage.GetUsage(), buffer.m_sharedFd,
        elapsedUs.value_or(0), buffer.m_requestor.c_str());
    return OK;
}

int32_t CameraBufHeap::AllocFd(Buffer& buffer, const Usage& usage)
{
    HALScopedTrace trace("CameraBufHeap::AllocFd ", buffer.size);
    std::vector<std::string> heapNames;
    GetDmaBufHeapNames(usage, heapNames);
    if (heapNames.empty()) {
        CAM_LOGE("AllocFd<167>: [%{public}s]get dmabuf heap name failed! requestor(%{public}s)", LOG_MODULE_CBA,
                 buffer.m_requestor.c_str());
        return ERR_CAMERA_BUFFER_INVALID_OPERATION;
    }
    int32_t ret = ERR_CAMERA_BUFFER_INVALID_OPERATION;
    for (const std::string& heapName : heapNames) {
        // Names are tried in list order and the first success ends the loop. If none succeeds, the
        // caller gets the last heap's error, so a timeout stays distinguishable from an invalid
        // operation.
        ret = AllocSingleHeapFd(buffer, usage, heapName);
        if (ret == OK) {
            return OK;
        }
    }
    CAM_LOGE("AllocFd<180>: [%{public}s]alloc fd failed! requestor(%{public}s)", LOG_MODULE_CBA,
             buffer.m_requestor.c_str());
    return ret;
}

int32_t CameraBufHeap::FreeFd(Buffer& buffer)
{
    HALScopedTrace trace("CameraBufHeap::FreeFd ", buffer.size);
    if (buffer.m_sharedFd >= 0) {
        (void)Os::Osa::Close(buffer.m_sharedFd);
        // Resetting to -1 makes a second FreeFd do nothing instead of closing a number the process
        // may have reused.
        buffer.m_sharedFd = -1;
        CAM_LOGV("FreeFd<195>: [%{public}s]free fd success! requestor(%{public}s)", LOG_MODULE_CBA,
                 buffer.m_requestor.c_str());
    }
    return OK;
}

int32_t CameraBufHeap::SyncCache(const Buffer& buffer, SyncDirection direction) const
{
    // dma_buf_sync carries flags but no range, so the request covers the whole buffer.
    dma_buf_sync sync{};
    sync.flags = SyncFlags(direction);
    if (Os::Osa::Ioctl(buffer.m_sharedFd, DMA_BUF_IOCTL_SYNC, &sync) < 0) {
        CAM_LOGE(
            "SyncCache<218>: [%{public}s]sync cache failed! dir(%{public}hhu), shareFd(%{public}d), "
            "size(%{public}lu), requestor(%{public}s)",
            LOG_MODULE_CBA, direction, buffer.m_sharedFd, buffer.size, buffer.m_requestor.c_str());
        CameraBufferMonitor::Instance()->DumpMonitorLog();
        return ERR_CAMERA_BUFFER_INVALID_OPERATION;
    }
    CAM_LOGV(
        "SyncCache<224>: [%{public}s]sync cache success! dir(%{public}hhu), size(%{public}lu), "
        "requestor(%{public}s)",
        LOG_MODULE_CBA, direction, buffer.size, buffer.m_requestor.c_str());
    return OK;
}

}  // namespace HalCamera
