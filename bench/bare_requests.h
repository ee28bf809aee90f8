// The kernel requests an own allocation with a CPU mapping makes, issued bare
// through the seam: the baseline the front door's cost is measured against.
#ifndef CAMBUF_BENCH_BARE_REQUESTS_H
#define CAMBUF_BENCH_BARE_REQUESTS_H

#include <fcntl.h>
#include <linux/dma-buf.h>
#include <linux/dma-heap.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

#include "log/osa.h"

namespace CambufBench {

// With a name, the buffer is named as the library names its own.
inline bool BareBufferLife(int heapFd, uint64_t size, const char* name = nullptr)
{
    using HalCamera::Os::Osa;
    dma_heap_allocation_data request{};
    request.len = size;
    request.fd_flags = O_RDWR | O_CLOEXEC;
    if (Osa::Ioctl(heapFd, DMA_HEAP_IOCTL_ALLOC, &request) < 0) {
        return false;
    }
    int fd = static_cast<int>(request.fd);
    bool named = name == nullptr || Osa::Ioctl(fd, DMA_BUF_SET_NAME, name) == 0;
    dma_buf_sync clean{DMA_BUF_SYNC_WRITE | DMA_BUF_SYNC_END};
    (void)Osa::Ioctl(fd, DMA_BUF_IOCTL_SYNC, &clean);
    void* apva = Osa::Mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    bool ok = apva != MAP_FAILED;
    if (ok) {
        Osa::Munmap(apva, size);
    }
    Osa::Close(fd);
    return ok && named;
}

// The system calls the simulator makes for that life, straight to the kernel
// with no seam in between: what the kernel alone lets threads reach.
inline bool KernelBufferLife(uint64_t size)
{
    int fd = ::memfd_create("devsim-dmabuf:system_heap", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) {
        return false;
    }
    struct stat inode {};
    bool ok = ::ftruncate(fd, static_cast<off_t>(size)) == 0 &&
              ::fcntl(fd, F_ADD_SEALS, F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) == 0 && ::fstat(fd, &inode) == 0;
    void* apva = ok ? ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    ok = apva != MAP_FAILED;
    if (ok) {
        ::munmap(apva, size);
    }
    ::close(fd);
    return ok;
}

}  // namespace CambufBench

#endif
