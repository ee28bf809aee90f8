#include "live_inodes.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <cstdlib>

namespace DevSim {
namespace Detail {
namespace {

void AddDescriptors(std::set<InodeId>* live)
{
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) {
        return;
    }
    int dirFd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd == dirFd) {
            continue;
        }
        // stat through the path, not fstat on the number: another thread may
        // close or reuse the descriptor meanwhile, and then it simply drops out.
        struct stat st {};
        if (::fstatat(dirFd, entry->d_name, &st, 0) == 0) {
            live->insert(InodeId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)});
        }
    }
    ::closedir(dir);
}

void AddMappings(std::set<InodeId>* live)
{
    FILE* maps = std::fopen("/proc/self/maps", "re");
    if (maps == nullptr) {
        return;
    }
    char line[4096];
    while (std::fgets(line, sizeof(line), maps) != nullptr) {
        unsigned int major = 0;
        unsigned int minor = 0;
        unsigned long long inode = 0;
        // start-end perms offset major:minor inode path
        if (std::sscanf(line, "%*s %*s %*s %x:%x %llu", &major, &minor, &inode) == 3 && inode != 0) {
            live->insert(InodeId{static_cast<uint64_t>(makedev(major, minor)), inode});
        }
    }
    std::fclose(maps);
}

}  // namespace

std::set<InodeId> CollectLiveInodes()
{
    std::set<InodeId> live;
    AddDescriptors(&live);
    AddMappings(&live);
    return live;
}

}  // namespace Detail
}  // namespace DevSim
