#include "memory/descriptor_extent.h"

#include <unistd.h>

#include "log/osa.h"

namespace HalCamera {
namespace {
constexpr int64_t PAGE_BYTES = 4096;
}  // namespace

// A DMA-buf answers a seek to its end, and so does a memory file.
int64_t DescriptorPageBytes(int32_t fd)
{
    off_t position = Os::Osa::Lseek(fd, 0, SEEK_CUR);
    off_t end = Os::Osa::Lseek(fd, 0, SEEK_END);
    if (position >= 0) {
        (void)Os::Osa::Lseek(fd, position, SEEK_SET);
    }
    return (end < 0) ? -1 : (static_cast<int64_t>(end) + PAGE_BYTES - 1) / PAGE_BYTES * PAGE_BYTES;
}

bool ReachesDescriptorEnd(int64_t descriptorPageBytes, uint64_t size)
{
    uint64_t pages = (size + PAGE_BYTES - 1) / PAGE_BYTES * PAGE_BYTES;
    return descriptorPageBytes < 0 || pages >= static_cast<uint64_t>(descriptorPageBytes);
}

}  // namespace HalCamera
