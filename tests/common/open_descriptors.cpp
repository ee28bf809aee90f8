/*
 * Walks /proc/self/fd to pair open descriptors with their inodes, and counts DMA-bufs over that
 * same walk. If the directory cannot be opened, the map is empty and the count is zero.
 */
#include "open_descriptors.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>

namespace CambufTest {

std::map<int, DevSim::InodeId> OpenDescriptors()
{
    std::map<int, DevSim::InodeId> descriptors;
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) {
        return descriptors;
    }
    int dirFd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        long fd = std::strtol(entry->d_name, &end, 10);
        // Skips "." and "..", which are not numbers, and the descriptor of this walk itself, which
        // is closed before the map is returned.
        if (end != entry->d_name && *end == '\0' && fd != dirFd) {
            descriptors[static_cast<int>(fd)] = DevSim::IdOf(static_cast<int>(fd));
        }
    }
    ::closedir(dir);
    return descriptors;
}

size_t OpenDmaBufCount(const DevSim::Simulator& sim)
{
    size_t count = 0;
    for (const auto& entry : OpenDescriptors()) {
        count += sim.IsDmaBuf(entry.first) ? 1 : 0;
    }
    return count;
}

std::string DescribeDescriptor(int fd)
{
    char target[256] = {};
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    ssize_t length = ::readlink(link.c_str(), target, sizeof(target) - 1);
    return "fd " + std::to_string(fd) + " -> " + (length > 0 ? std::string(target, length) : "?");
}

}  // namespace CambufTest
