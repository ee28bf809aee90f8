/*
 * Names the request kinds with their default errnos, builds device node paths, and reduces a
 * descriptor to its inode identity. Nothing here changes after it is initialised, so the functions
 * need no lock.
 */
#include <sys/stat.h>

#include <cerrno>

#include "devsim/simulator.h"

namespace DevSim {
namespace {

// Rows are matched to Request by position alone: a kind added or moved in the enum needs its row
// at the same index, and a row missing at the end would be zero-filled, with a null name.
struct KindInfo {
    const char* name;
    int err;
};

// Indexed by Request.
constexpr KindInfo kKinds[kRequestKinds] = {
    {"HeapAlloc", ENOMEM},       {"BufSync", EINVAL},
    {"BufSetName", EINVAL},      {"MapIova", ENOMEM},
    {"UnmapIova", EINVAL},       {"SyncLocalCache", EINVAL},
    {"GetPhys", EINVAL},         {"OpenSecTa", EINVAL},
    {"CloseSecTa", EINVAL},      {"SetSecBoot", EINVAL},
    {"ReleaseSecBoot", EINVAL},  {"GetSecMemType", EINVAL},
    {"GetSysCacheSize", EINVAL}, {"WakeUpSysCache", EINVAL},
    {"OpenNode", ENOENT},        {"Mmap", ENOMEM},
    {"Munmap", EINVAL},          {"Close", EIO},
};

}  // namespace

const char* RequestName(Request kind)
{
    size_t index = static_cast<size_t>(kind);
    return index < kRequestKinds ? kKinds[index].name : "?";
}

int KernelErrno(Request kind)
{
    size_t index = static_cast<size_t>(kind);
    return index < kRequestKinds ? kKinds[index].err : EINVAL;
}

const std::vector<std::string>& HeapNames()
{
    static const std::vector<std::string> names = {
        "system_heap", "carveout_heap", "sec_heap",   "iris_heap", "tiny_heap", "protect_heap",
        "misc_heap",   "tui_heap",      "ispnn_heap", "aod_heap",  "cpa_heap",
    };
    return names;
}

std::string HeapNodePath(const std::string& heapName)
{
    return "/dev/dma_heap/" + heapName;
}

// Index 0 has no number in its path: 0 gives /dev/cam_buf, 2 gives /dev/cam_buf2.
std::string CamNodePath(uint32_t index)
{
    return index == 0 ? std::string("/dev/cam_buf") : "/dev/cam_buf" + std::to_string(index);
}

InodeId IdOf(int fd)
{
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        return InodeId{};
    }
    // The device number belongs to the identity because inode numbers repeat across file systems.
    return InodeId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

}  // namespace DevSim
