// The only unit of the stand-in that makes descriptor system calls.
#include "descriptor_calls.h"

#include <unistd.h>

#include <atomic>

#include "gralloc_host.h"

namespace GrallocHost {
namespace {

std::atomic<const DescriptorCalls*> g_calls{nullptr};

}  // namespace

void InstallDescriptorCalls(const DescriptorCalls* calls)
{
    // Release pairs with the acquire loads below: a thread that sees the table also sees the
    // entries written before it was installed.
    g_calls.store(calls, std::memory_order_release);
}

int Fstat(int fd, struct stat* st)
{
    // Loaded once, so the checks and the call use the same table even if another is installed
    // meanwhile.
    const DescriptorCalls* calls = g_calls.load(std::memory_order_acquire);
    return (calls != nullptr && calls->fstat != nullptr) ? calls->fstat(fd, st) : ::fstat(fd, st);
}

int Close(int fd)
{
    const DescriptorCalls* calls = g_calls.load(std::memory_order_acquire);
    return (calls != nullptr && calls->close != nullptr) ? calls->close(fd) : ::close(fd);
}

}  // namespace GrallocHost
