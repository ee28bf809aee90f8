#include "dma_heap_sim.h"

#include <fcntl.h>
#include <linux/dma-buf.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "coherence_model.h"

namespace DevSim {
namespace Detail {
namespace {

static_assert(sizeof(dma_heap_allocation_data) == 24, "heap allocation record is 24 bytes");
static_assert(DMA_HEAP_IOCTL_ALLOC == 0xC0184800UL, "DMA_HEAP_IOCTL_ALLOC");
static_assert(sizeof(dma_buf_sync) == 8, "sync record is 8 bytes");
static_assert(DMA_BUF_IOCTL_SYNC == 0x40086200UL, "DMA_BUF_IOCTL_SYNC");

constexpr size_t kAllocationLogLimit = 1U << 16;
// The heaps accept O_CLOEXEC and an access mode, nothing else.
constexpr uint64_t kValidFdFlags = O_CLOEXEC | O_ACCMODE;
// A DMA-buf name is shorter than this, with its terminating NUL.
constexpr size_t kNameLength = 32;
// The heap of physically contiguous buffers, a CMA heap on the devices.
const char* const kContiguousHeap = "misc_heap";

// Heap flags of the vendor heaps the camera allocates from: 0x1 read-often,
// 0x8 secure, 0x10 camera CMA, 0xFF000 system-cache partition, 0x100000
// system-cache resident. The other heaps take none, as upstream.
constexpr uint64_t kCameraHeapFlags = 0x1 | 0x8 | 0x10 | 0xFF000 | 0x100000;

uint64_t AcceptedFlags(const std::string& heap)
{
    for (const char* camera : {"system_heap", "sec_heap", "iris_heap", "misc_heap", "ispnn_heap"}) {
        if (heap == camera) {
            return kCameraHeapFlags;
        }
    }
    return 0;
}

uint64_t PageSize()
{
    static const uint64_t page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    return page;
}

uint64_t PhysicalMemory()
{
    static const uint64_t bytes = static_cast<uint64_t>(::sysconf(_SC_PHYS_PAGES)) * PageSize();
    return bytes;
}

// A memfd stands in for the DMA-buf: same length semantics, real descriptor.
int MakeBufferFd(const std::string& heap, uint64_t length, uint32_t fdFlags, int* fdOut)
{
    std::string name = "devsim-dmabuf:" + heap;
    int fd = ::memfd_create(name.c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) {
        return errno == EMFILE ? EMFILE : ENOMEM;
    }
    if (::ftruncate(fd, static_cast<off_t>(length)) != 0 ||
        ::fcntl(fd, F_ADD_SEALS, F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) != 0) {
        ::close(fd);
        return ENOMEM;
    }
    int access = static_cast<int>(fdFlags & O_ACCMODE);
    if (access == O_RDONLY || access == O_WRONLY) {
        // The access mode is fixed per open file: open the buffer again with it.
        std::string self = "/proc/self/fd/" + std::to_string(fd);
        int reopened = ::open(self.c_str(), access | O_CLOEXEC);
        int savedErrno = errno;
        ::close(fd);
        if (reopened < 0) {
            return savedErrno == EMFILE ? EMFILE : ENOMEM;
        }
        fd = reopened;
    }
    if ((fdFlags & O_CLOEXEC) == 0) {
        ::fcntl(fd, F_SETFD, 0);
    }
    *fdOut = fd;
    return 0;
}

}  // namespace

DmaHeapSim::DmaHeapSim()
{
    for (const std::string& name : HeapNames()) {
        m_heaps[name].acceptedFlags = AcceptedFlags(name);
    }
}

void DmaHeapSim::Reset()
{
    for (auto& entry : m_heaps) {
        std::lock_guard<std::mutex> lock(entry.second.mutex);
        entry.second.present = true;
        entry.second.capacity = 0;
    }
    std::lock_guard<std::mutex> lock(m_logMutex);
    m_allocations.clear();
}

DmaHeapSim::HeapState* DmaHeapSim::State(const std::string& heap)
{
    auto it = m_heaps.find(heap);
    return it != m_heaps.end() ? &it->second : nullptr;
}

const DmaHeapSim::HeapState* DmaHeapSim::State(const std::string& heap) const
{
    auto it = m_heaps.find(heap);
    return it != m_heaps.end() ? &it->second : nullptr;
}

void DmaHeapSim::SetPresent(const std::string& heap, bool present)
{
    HeapState* state = State(heap);
    if (state != nullptr) {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->present = present;
    }
}

bool DmaHeapSim::IsPresent(const std::string& heap) const
{
    const HeapState* state = State(heap);
    if (state == nullptr) {
        return false;
    }
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->present;
}

void DmaHeapSim::SetCapacity(const std::string& heap, uint64_t bytes)
{
    HeapState* state = State(heap);
    if (state != nullptr) {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->capacity = bytes;
    }
}

int DmaHeapSim::CreateBuffer(const std::string& heap, uint64_t length, uint32_t fdFlags, int* fdOut, InodeId* idOut)
{
    int fd = -1;
    int err = MakeBufferFd(heap, length, fdFlags, &fd);
    if (err != 0) {
        return err;
    }
    auto object = std::make_shared<SimObject>();
    if (!CoherenceModel::MakeView(fd, length, &object->view)) {
        ::close(fd);
        return ENOMEM;  // the device's copy is memory the allocation needs too
    }
    object->id = IdOf(fd);
    object->heap = heap;
    object->length = length;
    ObjectTable::Get().Add(fd, object);  // a reused inode number names a new buffer
    *fdOut = fd;
    *idOut = object->id;
    return 0;
}

int DmaHeapSim::Allocate(const std::string& heap, dma_heap_allocation_data* request)
{
    HeapState* state = State(heap);
    if (state == nullptr) {
        return ENODEV;
    }
    // The same checks in the same order as the kernel's heap ioctl.
    if (request->fd != 0 || (request->fd_flags & ~kValidFdFlags) != 0 ||
        (request->heap_flags & ~state->acceptedFlags) != 0) {
        return EINVAL;
    }
    uint64_t page = PageSize();
    uint64_t length = (request->len + page - 1) & ~(page - 1);
    if (length == 0) {
        return EINVAL;  // zero, or so large that rounding wrapped
    }
    if (length > PhysicalMemory()) {
        return ENOMEM;  // a heap hands out real pages, never more than the machine has
    }
    int fd = -1;
    InodeId id;
    {
        // A limited heap counts its bytes under its lock; the others let
        // allocations run side by side.
        std::unique_lock<std::mutex> lock(state->mutex);
        if (state->capacity == 0) {
            lock.unlock();
        } else if (ObjectTable::Get().LiveBytes(heap) + length > state->capacity) {
            return ENOMEM;
        }
        int err = CreateBuffer(heap, length, request->fd_flags, &fd, &id);
        if (err != 0) {
            return err;
        }
    }
    Log(HeapAllocation{heap, id, length, request->fd_flags, request->heap_flags});
    request->fd = static_cast<uint32_t>(fd);
    return 0;
}

void DmaHeapSim::Log(const HeapAllocation& allocation)
{
    std::lock_guard<std::mutex> lock(m_logMutex);
    if (m_allocations.size() < kAllocationLogLimit) {
        m_allocations.push_back(allocation);
    }
}

std::vector<HeapAllocation> DmaHeapSim::Allocations() const
{
    std::lock_guard<std::mutex> lock(m_logMutex);
    return m_allocations;
}

int DmaHeapSim::Sync(SimObject* buffer, uint64_t flags)
{
    // The kernel's rules: no unknown bit, and at least one of read and write.
    if ((flags & ~static_cast<uint64_t>(DMA_BUF_SYNC_VALID_FLAGS_MASK)) != 0 || (flags & DMA_BUF_SYNC_RW) == 0) {
        return EINVAL;
    }
    {
        std::lock_guard<std::mutex> lock(buffer->state.mutex);
        ++buffer->state.syncCount;
        buffer->state.lastSyncFlags = flags;
    }
    CoherenceModel::BufferSync(*buffer, flags);
    return 0;
}

int DmaHeapSim::SetName(SimObject* buffer, const char* name)
{
    if (name == nullptr) {
        return EFAULT;
    }
    size_t length = ::strnlen(name, kNameLength);
    if (length == kNameLength) {
        return EINVAL;
    }
    std::lock_guard<std::mutex> lock(buffer->state.mutex);
    buffer->state.name.assign(name, length);
    return 0;
}

int DmaHeapSim::CheckMmap(const SimObject& buffer, size_t length, off_t offset, int flags)
{
    uint64_t page = PageSize();
    if (offset < 0 || length == 0) {
        return EINVAL;
    }
    uint64_t pages = static_cast<uint64_t>(length) / page + (static_cast<uint64_t>(length) % page != 0 ? 1 : 0);
    uint64_t first = static_cast<uint64_t>(offset) / page;
    if (first + pages > buffer.length / page) {
        return EINVAL;
    }
    if ((flags & MAP_SHARED) != 0) {
        return 0;
    }
    // The CMA heap takes shared mappings only. The system heap remaps a
    // private (copy-on-write) mapping page by page, and the kernel lets such
    // a remap through only when it covers the whole mapping: one page.
    return buffer.heap == kContiguousHeap || pages > 1 ? EINVAL : 0;
}

off_t DmaHeapSim::Seek(const SimObject& buffer, off_t offset, int whence)
{
    // Only the length can be asked for: (0, SEEK_END); (0, SEEK_SET) answers 0.
    if (offset != 0 || (whence != SEEK_SET && whence != SEEK_END)) {
        errno = EINVAL;
        return -1;
    }
    return whence == SEEK_END ? static_cast<off_t>(buffer.length) : 0;
}

}  // namespace Detail
}  // namespace DevSim
