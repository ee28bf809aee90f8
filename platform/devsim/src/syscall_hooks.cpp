// The seam entries: simulated objects are answered here, everything else goes
// to the system call.
#include <fcntl.h>
#include <linux/dma-buf.h>
#include <linux/dma-heap.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "kernel.h"
#include "node_table.h"

namespace DevSim {
namespace Detail {
namespace {

constexpr uint64_t kNsPerSecond = 1000000000ULL;

int Fail(int err)
{
    // Follows the system call convention, so callers can return the result directly.
    errno = err;
    return -1;
}

int NodeOpenError(Kernel& kernel, const NodeAddr& node)
{
    // The caller holds the kernel mutex, as presence can be changed by the Simulator at the same
    // time.
    switch (node.kind) {
        case NodeAddr::kHeap:
            return kernel.heaps.IsPresent(node.heap) ? 0 : ENOENT;
        case NodeAddr::kCam:
            return kernel.driver.IsPresent(node.camIndex) ? 0 : ENOENT;
        default:
            return ENOENT;
    }
}

int SimOpen(const char* path, int flags, mode_t mode)
{
    if (!InSimulatedNamespace(path)) {
        return ::open(path, flags, mode);
    }
    NodeAddr node = ParseNodePath(path);
    Kernel& kernel = Kernel::Get();
    {
        std::lock_guard<std::mutex> lock(kernel.mutex);
        // Admission comes before the presence check, so opening an absent node is still counted
        // and delayed, and a planned errno takes precedence over ENOENT.
        int err = kernel.Admit(Request::kOpenNode);
        if (err == 0) {
            err = NodeOpenError(kernel, node);
        }
        if (err != 0) {
            return Fail(err);
        }
    }
    std::string name = std::string("devsim-node:") + path;
    // A memfd supplies a real descriptor with its own inode. Registering that inode lets later
    // calls recognise the node through duplicates too. Of the open flags, only O_CLOEXEC is
    // carried over.
    int fd = ::memfd_create(name.c_str(), (flags & O_CLOEXEC) != 0 ? MFD_CLOEXEC : 0U);
    if (fd >= 0) {
        RegisterNode(IdOf(fd), node);
    }
    return fd;
}

int HeapIoctl(const std::string& heap, unsigned long request, void* arg)
{
    // A wrong request or null argument is refused before Admit, so it is not counted and cannot
    // use up a kOnce fault meant for an allocation.
    if (request != DMA_HEAP_IOCTL_ALLOC) {
        // The heaps have request numbers up to 0 only.
        return Fail(_IOC_NR(request) > _IOC_NR(DMA_HEAP_IOCTL_ALLOC) ? EINVAL : ENOTTY);
    }
    if (arg == nullptr) {
        return Fail(EFAULT);
    }
    Kernel& kernel = Kernel::Get();
    std::lock_guard<std::mutex> lock(kernel.mutex);
    int err = kernel.Admit(Request::kHeapAlloc);
    if (err == 0) {
        err = kernel.heaps.Allocate(heap, static_cast<dma_heap_allocation_data*>(arg));
    }
    return err != 0 ? Fail(err) : 0;
}

int CamIoctl(uint32_t index, unsigned long request, void* arg)
{
    if (request != Abi::kCamBufIoctl) {
        return Fail(ENOTTY);
    }
    if (arg == nullptr) {
        return Fail(EFAULT);
    }
    auto* record = static_cast<Abi::CamBufRecord*>(arg);
    Request kind = Request::kMapIova;
    // Replaces the initial kind with the one belonging to the record's command. An unknown command
    // returns EINVAL without being counted.
    if (!CommandRequest(record->type, &kind)) {
        return Fail(EINVAL);
    }
    Kernel& kernel = Kernel::Get();
    std::lock_guard<std::mutex> lock(kernel.mutex);
    int err = kernel.Admit(kind);
    if (err == 0) {
        err = kernel.driver.Handle(index, record, &kernel.heaps);
    }
    return err != 0 ? Fail(err) : 0;
}

// Returns false when fd is no simulated buffer.
bool BufIoctl(const InodeId& id, unsigned long request, void* arg, int* result)
{
    Kernel& kernel = Kernel::Get();
    std::lock_guard<std::mutex> lock(kernel.mutex);
    // Lookup and sync share one lock, so the record cannot be dropped while the pointer is in use.
    BufferRecord* buffer = kernel.heaps.Find(id);
    if (buffer == nullptr) {
        return false;
    }
    int err = 0;
    // Only a sync request with an argument reaches Admit; the other two cases fail without being
    // counted.
    if (request != DMA_BUF_IOCTL_SYNC) {
        err = ENOTTY;
    } else if (arg == nullptr) {
        err = EFAULT;
    } else {
        err = kernel.Admit(Request::kBufSync);
        if (err == 0) {
            err = DmaHeapSim::Sync(buffer, static_cast<dma_buf_sync*>(arg)->flags);
        }
    }
    *result = err != 0 ? Fail(err) : 0;
    return true;
}

int SimIoctl(int fd, unsigned long request, void* arg)
{
    InodeId id = IdOf(fd);
    if (id.IsValid()) {
        // Nodes are tried first, then buffers, and what matches neither goes to the real ioctl. No
        // kernel lock is held here, because each handler takes the mutex itself.
        NodeAddr node = FindNode(id);
        if (node.kind == NodeAddr::kHeap) {
            return HeapIoctl(node.heap, request, arg);
        }
        if (node.kind == NodeAddr::kCam) {
            return CamIoctl(node.camIndex, request, arg);
        }
        int result = 0;
        if (BufIoctl(id, request, arg, &result)) {
            return result;
        }
    }
    return ::ioctl(fd, request, arg);
}

void* SimMmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset)
{
    // An anonymous mapping ignores fd, so whatever number was passed must not be matched to a
    // buffer.
    InodeId id = (flags & MAP_ANONYMOUS) != 0 ? InodeId{} : IdOf(fd);
    Kernel& kernel = Kernel::Get();
    {
        std::lock_guard<std::mutex> lock(kernel.mutex);
        // Counts every mmap through the seam, also anonymous ones and those of ordinary files,
        // which matters when choosing an ordinal for a fault.
        int err = kernel.Admit(Request::kMmap);
        if (err == 0 && id.IsValid()) {
            const BufferRecord* buffer = kernel.heaps.Find(id);
            if (buffer != nullptr) {
                err = DmaHeapSim::CheckMmap(*buffer, length, offset);
            } else if (FindNode(id).kind != NodeAddr::kNone) {
                err = ENODEV;  // the device nodes cannot be mapped
            }
        }
        if (err != 0) {
            errno = err;
            return MAP_FAILED;
        }
    }
    // Buffers are mapped by the system as well: the simulator only checks the request, and the
    // mapping itself is made on the real descriptor after the lock is released.
    return ::mmap(addr, length, prot, flags, fd, offset);
}

int SimMunmap(void* addr, size_t length)
{
    Kernel& kernel = Kernel::Get();
    {
        std::lock_guard<std::mutex> lock(kernel.mutex);
        int err = kernel.Admit(Request::kMunmap);
        if (err != 0) {
            return Fail(err);  // the mapping stays, as after a failed munmap
        }
    }
    return ::munmap(addr, length);
}

int SimClose(int fd)
{
    Kernel& kernel = Kernel::Get();
    int err = 0;
    {
        std::lock_guard<std::mutex> lock(kernel.mutex);
        // The planned error is kept until after the real close, and then replaces its result.
        err = kernel.Admit(Request::kClose);
    }
    // Linux releases the descriptor even when close reports an error.
    int result = ::close(fd);
    return err != 0 ? Fail(err) : result;
}

bool IsMonotonic(clockid_t clock)
{
    return clock == CLOCK_MONOTONIC || clock == CLOCK_MONOTONIC_RAW || clock == CLOCK_MONOTONIC_COARSE ||
           clock == CLOCK_BOOTTIME;
}

int SimClockGettime(clockid_t clock, timespec* ts)
{
    Kernel& kernel = Kernel::Get();
    // Only CLOCK_REALTIME can be frozen. Microseconds become nanoseconds, so tv_usec 250000 gives
    // tv_nsec 250000000.
    if (clock == CLOCK_REALTIME && ts != nullptr) {
        std::lock_guard<std::mutex> lock(kernel.mutex);
        if (kernel.wallFrozen) {
            ts->tv_sec = kernel.wall.tv_sec;
            ts->tv_nsec = kernel.wall.tv_usec * 1000;
            return 0;
        }
    }
    int result = ::clock_gettime(clock, ts);
    if (result != 0 || !IsMonotonic(clock)) {
        return result;
    }
    // Adds the virtual delays to the real time and carries whole seconds: 900000000 ns plus an
    // offset of 300000000 gives one more second and 200000000 ns. Keeping tv_nsec below one second
    // is required of a valid timespec.
    uint64_t ns = static_cast<uint64_t>(ts->tv_nsec) + kernel.clockOffsetNs.load();
    ts->tv_sec += static_cast<time_t>(ns / kNsPerSecond);
    ts->tv_nsec = static_cast<long>(ns % kNsPerSecond);
    return 0;
}

int SimGetTimeOfDay(timeval* tv)
{
    Kernel& kernel = Kernel::Get();
    {
        std::lock_guard<std::mutex> lock(kernel.mutex);
        // Uses the same frozen time as CLOCK_REALTIME, so both ways of reading the wall clock
        // agree.
        if (kernel.wallFrozen && tv != nullptr) {
            *tv = kernel.wall;
            return 0;
        }
    }
    return ::gettimeofday(tv, nullptr);
}

}  // namespace

const HalCamera::Os::SyscallHooks& SimulatorHooks()
{
    // The entries are positional and must keep the member order of SyscallHooks; the three null
    // entries hold the places of calls with no handler here.
    static const HalCamera::Os::SyscallHooks hooks = {
        SimOpen, SimClose, SimIoctl, SimMmap, SimMunmap, nullptr, nullptr, nullptr, SimClockGettime, SimGetTimeOfDay,
    };
    return hooks;
}

}  // namespace Detail
}  // namespace DevSim
