/*
 * Simulates the DMA-buf heaps with sealed memfds and keeps a record of each buffer by inode
 * identity. Allocate validates and rounds the request, checks the heap's capacity, creates the
 * descriptor and files the record; Find later leads from an identity back to that record for
 * syncs, mmap checks and the driver. Nothing reports here when a buffer's last descriptor closes,
 * so records of freed buffers linger until PruneFreed compares them with the live inodes.
 */
#include "dma_heap_sim.h"

#include <fcntl.h>
#include <linux/dma-buf.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <string>

#include "live_inodes.h"

namespace DevSim {
namespace Detail {
namespace {

// An ioctl number encodes the size of its record: the 0x18 in 0xC0184800 is 24 and the 0x08 in
// 0x40086200 is 8. A header with another layout therefore stops the build.
static_assert(sizeof(dma_heap_allocation_data) == 24, "heap allocation record is 24 bytes");
static_assert(DMA_HEAP_IOCTL_ALLOC == 0xC0184800UL, "DMA_HEAP_IOCTL_ALLOC");
static_assert(sizeof(dma_buf_sync) == 8, "sync record is 8 bytes");
static_assert(DMA_BUF_IOCTL_SYNC == 0x40086200UL, "DMA_BUF_IOCTL_SYNC");

// Past 65536 entries allocations still succeed but are no longer logged.
constexpr size_t kAllocationLogLimit = 1U << 16;
constexpr size_t kMinPruneAt = 256;
// The heaps accept O_CLOEXEC and an access mode, nothing else.
constexpr uint64_t kValidFdFlags = O_CLOEXEC | O_ACCMODE;

uint64_t PageSize()
{
    return static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

uint64_t PhysicalMemory()
{
    return static_cast<uint64_t>(::sysconf(_SC_PHYS_PAGES)) * PageSize();
}

// A memfd stands in for the DMA-buf: same length semantics, real descriptor.
int MakeBufferFd(const std::string& heap, uint64_t length, uint32_t fdFlags, int* fdOut)
{
    std::string name = "devsim-dmabuf:" + heap;
    int fd = ::memfd_create(name.c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) {
        return errno == EMFILE ? EMFILE : ENOMEM;
    }
    // The length must be set before sealing, because the grow and shrink seals forbid changing it.
    // F_SEAL_SEAL then keeps anyone from adding further seals.
    if (::ftruncate(fd, static_cast<off_t>(length)) != 0 ||
        ::fcntl(fd, F_ADD_SEALS, F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) != 0) {
        ::close(fd);
        return ENOMEM;
    }
    // A memfd is opened for reading and writing, so only the two narrower modes need a second
    // open. It reaches the same inode, so the buffer's identity does not change.
    int access = static_cast<int>(fdFlags & O_ACCMODE);
    if (access == O_RDONLY || access == O_WRONLY) {
        // The access mode is fixed per open file: open the buffer again with it.
        std::string self = "/proc/self/fd/" + std::to_string(fd);
        int reopened = ::open(self.c_str(), access | O_CLOEXEC);
        // Saved because the close that follows may overwrite errno.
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
    Reset();
}

void DmaHeapSim::Reset()
{
    m_heaps.clear();
    for (const std::string& name : HeapNames()) {
        m_heaps[name] = HeapState{};
    }
    // Buffers still open elsewhere keep their memory, but Find no longer knows them.
    m_buffers.clear();
    m_allocations.clear();
    m_pruneAt = kMinPruneAt;
}

void DmaHeapSim::SetPresent(const std::string& heap, bool present)
{
    auto it = m_heaps.find(heap);
    if (it != m_heaps.end()) {
        it->second.present = present;
    }
}

bool DmaHeapSim::IsPresent(const std::string& heap) const
{
    auto it = m_heaps.find(heap);
    return it != m_heaps.end() && it->second.present;
}

void DmaHeapSim::SetCapacity(const std::string& heap, uint64_t bytes)
{
    auto it = m_heaps.find(heap);
    if (it != m_heaps.end()) {
        it->second.capacity = bytes;
    }
}

uint64_t DmaHeapSim::LiveBytes(const std::string& heap) const
{
    uint64_t total = 0;
    for (const auto& entry : m_buffers) {
        if (entry.second.heap == heap) {
            total += entry.second.length;
        }
    }
    return total;
}

void DmaHeapSim::PruneFreed()
{
    std::set<InodeId> live = CollectLiveInodes();
    for (auto it = m_buffers.begin(); it != m_buffers.end();) {
        it = live.count(it->first) != 0 ? std::next(it) : m_buffers.erase(it);
    }
    // Waiting until the table doubles keeps the scan of live inodes rare: 300 survivors put the
    // next one at 600 records, 10 survivors at the minimum of 256.
    m_pruneAt = std::max(kMinPruneAt, 2 * m_buffers.size());
}

// Capacity 0 means no limit. With 1 MiB of capacity and two 512 KiB records, one already freed,
// another 512 KiB first appears not to fit; pruning drops the freed record and the second check
// passes.
int DmaHeapSim::CheckCapacity(const std::string& heap, uint64_t length)
{
    uint64_t capacity = m_heaps[heap].capacity;
    if (capacity == 0) {
        return 0;
    }
    if (LiveBytes(heap) + length > capacity) {
        PruneFreed();  // only what is still held counts against the heap
    }
    return LiveBytes(heap) + length > capacity ? ENOMEM : 0;
}

int DmaHeapSim::Allocate(const std::string& heap, dma_heap_allocation_data* request)
{
    // The same checks in the same order as the kernel's heap ioctl.
    if (request->fd != 0 || (request->fd_flags & ~kValidFdFlags) != 0) {
        return EINVAL;
    }
    uint64_t page = PageSize();
    // With 4096-byte pages a request for 5000 bytes is stored, counted and mapped as 8192.
    uint64_t length = (request->len + page - 1) & ~(page - 1);
    if (length == 0) {
        return EINVAL;  // zero, or so large that rounding wrapped
    }
    if (length > PhysicalMemory()) {
        return ENOMEM;  // a heap hands out real pages, never more than the machine has
    }
    if (m_buffers.size() >= m_pruneAt) {
        PruneFreed();
    }
    int err = CheckCapacity(heap, length);
    if (err != 0) {
        return err;
    }
    int fd = -1;
    err = MakeBufferFd(heap, length, request->fd_flags, &fd);
    if (err != 0) {
        return err;
    }
    InodeId id = IdOf(fd);
    BufferRecord record;
    record.heap = heap;
    record.length = length;
    m_buffers[id] = record;  // a reused inode number names a new buffer
    if (m_allocations.size() < kAllocationLogLimit) {
        m_allocations.push_back(HeapAllocation{heap, id, length, request->fd_flags, request->heap_flags});
    }
    // Written only on success, so a failed request keeps the 0 it had to come in with.
    request->fd = static_cast<uint32_t>(fd);
    return 0;
}

int DmaHeapSim::Sync(BufferRecord* buffer, uint64_t flags)
{
    // The kernel's rules: no unknown bit, and at least one of read and write.
    if ((flags & ~static_cast<uint64_t>(DMA_BUF_SYNC_VALID_FLAGS_MASK)) != 0 || (flags & DMA_BUF_SYNC_RW) == 0) {
        return EINVAL;
    }
    ++buffer->syncCount;
    buffer->lastSyncFlags = flags;
    return 0;
}

int DmaHeapSim::CheckMmap(const BufferRecord& buffer, size_t length, off_t offset)
{
    uint64_t page = PageSize();
    if (offset < 0 || length == 0) {
        return EINVAL;
    }
    // Dividing first avoids the overflow of length + page - 1. For an 8192-byte buffer and
    // 4096-byte pages, 5000 bytes at offset 4096 need pages 1 and 2 and are refused, while 4096
    // bytes there fit.
    uint64_t pages = static_cast<uint64_t>(length) / page + (static_cast<uint64_t>(length) % page != 0 ? 1 : 0);
    uint64_t first = static_cast<uint64_t>(offset) / page;
    return first + pages > buffer.length / page ? EINVAL : 0;
}

// The pointer leads into the map: later insertions do not move it, but a prune that drops the
// record, or a Reset, invalidates it.
BufferRecord* DmaHeapSim::Find(const InodeId& id)
{
    auto it = m_buffers.find(id);
    return it != m_buffers.end() ? &it->second : nullptr;
}

const BufferRecord* DmaHeapSim::Find(const InodeId& id) const
{
    auto it = m_buffers.find(id);
    return it != m_buffers.end() ? &it->second : nullptr;
}

}  // namespace Detail
}  // namespace DevSim
