// The seam entries: simulated objects are answered here, everything else goes
// to the system call.
#include <fcntl.h>
#include <linux/dma-buf.h>
#include <linux/dma-heap.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "kernel.h"
#include "node_table.h"
#include "write_fences.h"

namespace DevSim {
namespace Detail {
namespace {

constexpr uint64_t kNsPerSecond = 1000000000ULL;
constexpr size_t kAllocRecordSize = sizeof(dma_heap_allocation_data);

// Reports an error in the manner of a system call, so hooks can return it directly; helpers that
// return an errno themselves must be passed through here.
int Fail(int err)
{
    errno = err;
    return -1;
}

// Returns an errno, or 0 when the node may be opened. A path inside the simulated namespace that
// names neither kind of node is refused like an absent one.
int NodeOpenError(Kernel& kernel, const NodeAddr& node)
{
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
    // Admission comes before the presence check, so an injected error wins over ENOENT and an open
    // of an absent node still passes through the plan.
    int err = kernel.Admit(Request::kOpenNode);
    if (err == 0) {
        err = NodeOpenError(kernel, node);
    }
    if (err != 0) {
        return Fail(err);
    }
    std::string name = std::string("devsim-node:") + path;
    // A memfd gives the node a real descriptor number and an inode of its own, so dup, close and
    // fstat work on it. Of the flags only O_CLOEXEC carries over. Each open makes a separate
    // object, even for the same path.
    int fd = ::memfd_create(name.c_str(), (flags & O_CLOEXEC) != 0 ? MFD_CLOEXEC : 0U);
    if (fd >= 0) {
        auto object = std::make_shared<SimObject>();
        // The id must be set before Add, because the table picks the object's shard by inode.
        object->id = IdOf(fd);
        object->node = node;
        ObjectTable::Get().Add(fd, object);
    }
    return fd;
}

// The heap's ioctl serves request number 0 whatever the record size the
// number encodes: it reads as much of the record as the caller sends,
// zero-fills what is missing, and writes back as much as the caller takes.
// A refused request writes nothing back, as the kernel's.
int HeapIoctl(const std::string& heap, unsigned long request, void* arg)
{
    unsigned int command = static_cast<unsigned int>(request);
    if (_IOC_NR(command) != _IOC_NR(DMA_HEAP_IOCTL_ALLOC)) {
        return Fail(EINVAL);
    }
    // The direction bits are from the caller's side: _IOC_WRITE means the record is read here,
    // _IOC_READ that it is written back. One size is encoded for both, so inSize and outSize are
    // equal unless one is 0.
    size_t inSize = (_IOC_DIR(command) & _IOC_WRITE) != 0 ? _IOC_SIZE(command) : 0;
    size_t outSize = (_IOC_DIR(command) & _IOC_READ) != 0 ? _IOC_SIZE(command) : 0;
    if (arg == nullptr && (inSize != 0 || outSize != 0)) {
        return Fail(EFAULT);
    }
    // The local record starts zeroed, so a caller with a shorter one leaves the remaining fields
    // at 0, and a failed allocation cannot leave a half-changed record with the caller.
    dma_heap_allocation_data record{};
    if (inSize != 0) {
        std::memcpy(&record, arg, std::min(inSize, kAllocRecordSize));
    }
    Kernel& kernel = Kernel::Get();
    int err = kernel.Admit(Request::kHeapAlloc);
    if (err == 0) {
        err = kernel.heaps.Allocate(heap, &record);
    }
    if (err == 0 && outSize != 0) {
        auto* bytes = static_cast<unsigned char*>(arg);
        std::memcpy(bytes, &record, std::min(outSize, kAllocRecordSize));
        // Bytes past the known record are zeroed only if the caller did not send them. With a
        // record of 24 bytes, a read-only request of 40 copies 24 and clears 16; a read-write
        // request of 40 copies 24 and leaves the last 16 as the caller had them.
        size_t readBack = std::max(inSize, kAllocRecordSize);
        if (outSize > readBack) {
            std::memset(bytes + readBack, 0, outSize - readBack);
        }
    }
    return err != 0 ? Fail(err) : 0;
}

int CamIoctl(uint32_t index, unsigned long request, void* arg)
{
    // Unlike the heap's, this request must match in full, size and direction included.
    if (request != Abi::kCamBufIoctl) {
        return Fail(ENOTTY);
    }
    if (arg == nullptr) {
        return Fail(EFAULT);
    }
    auto* record = static_cast<Abi::CamBufRecord*>(arg);
    Request kind = Request::kMapIova;
    // The command inside the record decides the request kind, so an unknown command is refused
    // before admission and never reaches the plan.
    if (!CommandRequest(record->type, &kind)) {
        return Fail(EINVAL);
    }
    Kernel& kernel = Kernel::Get();
    int err = kernel.Admit(kind);
    if (err == 0) {
        err = kernel.driver.Handle(index, record);
    }
    return err != 0 ? Fail(err) : 0;
}

int BufIoctl(SimObject* buffer, unsigned long request, void* arg)
{
    Request kind = Request::kBufSync;
    switch (request) {
        case DMA_BUF_IOCTL_SYNC:
            break;
        // Both numbers name the same command with a different encoded argument size, and are
        // served alike.
        case DMA_BUF_SET_NAME_A:
        case DMA_BUF_SET_NAME_B:
            kind = Request::kBufSetName;
            break;
        default:
            return Fail(ENOTTY);
    }
    if (arg == nullptr) {
        return Fail(EFAULT);
    }
    int err = Kernel::Get().Admit(kind);
    if (err == 0) {
        err = kind == Request::kBufSync ? DmaHeapSim::Sync(buffer, static_cast<dma_buf_sync*>(arg)->flags)
                                        : DmaHeapSim::SetName(buffer, static_cast<const char*>(arg));
    }
    return err != 0 ? Fail(err) : 0;
}

int SimIoctl(int fd, unsigned long request, void* arg)
{
    // This reference lasts for the whole call, so the raw pointer given to BufIoctl stays valid
    // even if another thread closes fd meanwhile.
    ObjectRef object = ObjectTable::Get().Find(fd);
    if (object == nullptr) {
        return ::ioctl(fd, request, arg);
    }
    switch (object->node.kind) {
        case NodeAddr::kHeap:
            return HeapIoctl(object->node.heap, request, arg);
        case NodeAddr::kCam:
            return CamIoctl(object->node.camIndex, request, arg);
        default:
            // A CPU read's start waits for the devices still writing, as the kernel's does.
            if (request == DMA_BUF_IOCTL_SYNC && arg != nullptr &&
                (static_cast<dma_buf_sync*>(arg)->flags & (DMA_BUF_SYNC_READ | DMA_BUF_SYNC_END)) == DMA_BUF_SYNC_READ) {
                // The mask lets a read start and a read-write start wait, but not a write start or
                // any end. The wait has no time limit and comes before admission, so a sync that
                // is then refused by an injected fault has waited too.
                pollfd writes{fd, POLLIN, 0};
                WriteFences::Get().Poll(&writes, 1, -1);
            }
            return BufIoctl(object.get(), request, arg);
    }
}

void* SimMmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset)
{
    // An anonymous mapping ignores fd, so a number that happens to name a simulated object must
    // not tie the mapping to it.
    ObjectRef object = (flags & MAP_ANONYMOUS) != 0 ? nullptr : ObjectTable::Get().Find(fd);
    int err = Kernel::Get().Admit(Request::kMmap);
    if (err == 0 && object != nullptr) {
        // The device nodes cannot be mapped.
        err = object->IsBuffer() ? DmaHeapSim::CheckMmap(*object, length, offset, flags) : ENODEV;
    }
    if (err != 0) {
        errno = err;
        return MAP_FAILED;
    }
    void* map = ::mmap(addr, length, prot, flags, fd, offset);
    if (map != MAP_FAILED && object != nullptr) {
        ObjectTable::Get().AddMapping(map, length, static_cast<uint64_t>(offset), object);
    } else if (map != MAP_FAILED && (flags & MAP_FIXED) != 0) {
        ObjectTable::Get().RemoveMappings(map, length);
    }
    return map;
}

int SimMunmap(void* addr, size_t length)
{
    int err = Kernel::Get().Admit(Request::kMunmap);
    if (err != 0) {
        return Fail(err);  // the mapping stays, as after a failed munmap
    }
    // The range leaves the table before the kernel can give it to another
    // mapping; only a misaligned or empty range makes munmap refuse.
    static const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    if (reinterpret_cast<uintptr_t>(addr) % page == 0 && length != 0) {
        ObjectTable::Get().RemoveMappings(addr, length);
    }
    return ::munmap(addr, length);
}

// An injected error changes only what the caller is told: the descriptor is dropped and closed all
// the same, and the error then takes the place of close's own result.
int SimClose(int fd)
{
    int err = Kernel::Get().Admit(Request::kClose);
    // Linux releases the descriptor even when close reports an error. The
    // number leaves the table first: once closed it may name a new object.
    ObjectTable::Get().DropDescriptor(fd);
    int result = ::close(fd);
    return err != 0 ? Fail(err) : result;
}

int SimDup(int fd)
{
    // Looked up before the copy is made, and kept by reference, so the object survives until the
    // new number is attached even if fd is closed in between.
    ObjectRef object = ObjectTable::Get().Find(fd);
    int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy >= 0 && object != nullptr) {
        ObjectTable::Get().AddDescriptor(copy, object);
    }
    return copy;
}

// Simulated objects show the kernel's inodes, not their memfds': a device
// node is a character device, and a DMA-buf's inode carries no file type.
int SimFstat(int fd, struct stat* st)
{
    // The real call runs first because its result carries the inode, which lets Find recognise a
    // descriptor not seen before without a second fstat.
    int result = ::fstat(fd, st);
    if (result != 0) {
        return result;
    }
    ObjectRef object =
        ObjectTable::Get().Find(fd, InodeId{static_cast<uint64_t>(st->st_dev), static_cast<uint64_t>(st->st_ino)});
    if (object == nullptr) {
        return 0;
    }
    constexpr mode_t kOwnerReadWrite = S_IRUSR | S_IWUSR;
    if (object->IsBuffer()) {
        // The size is left as the memfd reports it; only a node's is set to 0.
        st->st_mode = kOwnerReadWrite;
    } else {
        st->st_mode = S_IFCHR | kOwnerReadWrite;
        st->st_size = 0;
    }
    return 0;
}

off_t SimLseek(int fd, off_t offset, int whence)
{
    ObjectRef object = ObjectTable::Get().Find(fd);
    // Only buffers have a seek of their own; a node's seek goes to its memfd.
    if (object != nullptr && object->IsBuffer()) {
        return DmaHeapSim::Seek(*object, offset, whence);
    }
    return ::lseek(fd, offset, whence);
}

// These clocks move with the simulator's virtual offset. The wall clock is not among them: it is
// either frozen or real.
bool IsMonotonic(clockid_t clock)
{
    return clock == CLOCK_MONOTONIC || clock == CLOCK_MONOTONIC_RAW || clock == CLOCK_MONOTONIC_COARSE ||
           clock == CLOCK_BOOTTIME;
}

// The frozen wall clock, when it is frozen.
bool FrozenWall(Kernel& kernel, timeval* tv)
{
    // This check spares the usual unfrozen case the mutex. The flag is read again after the copy,
    // since the clock may have been cleared in between; *tv is then already overwritten, which is
    // harmless because callers go on to read the real clock.
    if (!kernel.wallFrozen.load()) {
        return false;
    }
    std::lock_guard<std::mutex> lock(kernel.wallMutex);
    *tv = kernel.wall;
    return kernel.wallFrozen.load();
}

int SimClockGettime(clockid_t clock, timespec* ts)
{
    Kernel& kernel = Kernel::Get();
    timeval wall{};
    if (clock == CLOCK_REALTIME && ts != nullptr && FrozenWall(kernel, &wall)) {
        ts->tv_sec = wall.tv_sec;
        // The frozen time is held in microseconds, so the last three digits are 0.
        ts->tv_nsec = wall.tv_usec * 1000;
        return 0;
    }
    int result = ::clock_gettime(clock, ts);
    if (result != 0 || !IsMonotonic(clock)) {
        return result;
    }
    // The offset is added to the nanoseconds and whole seconds are carried over: 900000000 plus an
    // offset of 1200000000 is 2100000000, which adds 2 seconds and leaves 100000000. This keeps
    // tv_nsec below one second.
    uint64_t ns = static_cast<uint64_t>(ts->tv_nsec) + kernel.clockOffsetNs.load();
    ts->tv_sec += static_cast<time_t>(ns / kNsPerSecond);
    ts->tv_nsec = static_cast<long>(ns % kNsPerSecond);
    return 0;
}

int SimGetTimeOfDay(timeval* tv)
{
    if (tv != nullptr && FrozenWall(Kernel::Get(), tv)) {
        return 0;
    }
    return ::gettimeofday(tv, nullptr);
}

}  // namespace

const HalCamera::Os::SyscallHooks& SimulatorHooks()
{
    // The entries are matched to the hook table by position, so their order must follow its
    // declaration. The table is static because the installer is given its address, which must stay
    // valid while the hooks are in use.
    static const HalCamera::Os::SyscallHooks hooks = {
        SimOpen, SimClose, SimIoctl, SimMmap, SimMunmap, SimFstat, SimLseek, SimDup, SimClockGettime, SimGetTimeOfDay,
        [](pollfd* fds, nfds_t count, int timeoutMs) { return WriteFences::Get().Poll(fds, count, timeoutMs); },
    };
    return hooks;
}

const GrallocHost::DescriptorCalls& SimulatorGrallocCalls()
{
    // Closes made through this table take the same path as the seam's, so the object table drops
    // the number before it can be reused.
    static const GrallocHost::DescriptorCalls calls = {nullptr, SimClose};
    return calls;
}

}  // namespace Detail
}  // namespace DevSim
