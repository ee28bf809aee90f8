/*
 * Counts what the process holds at one moment from four sources: its descriptor table, its memory
 * map, the simulator and the library's monitor. A single count says little; callers compare two,
 * one from before the work and one from after.
 */
#include "demo_leak_check.h"

#include <dirent.h>

#include <fstream>
#include <string>

#include "camera_buffer_monitor_api.h"
#include "gralloc_host.h"
#include "number_parse.h"

namespace Cambuf {
namespace {

size_t BufferDescriptors()
{
    size_t count = 0;
    bool processPageSeen = false;
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) {
        return count;
    }
    // Reading the directory opens a descriptor of its own, which has to be left out.
    int dirFd = dirfd(dir);
    while (const dirent* entry = readdir(dir)) {
        uint32_t fd = 0;
        if (entry->d_name[0] == '.' || !ParseU32(entry->d_name, fd) || static_cast<int>(fd) == dirFd ||
            DevSim::Simulator::IsDeviceNode(static_cast<int>(fd))) {
            continue;
        }
        // Only the first attribute page is excused; a second one counts as a holding.
        if (!processPageSeen && GrallocHost::IsAttrPage(static_cast<int>(fd))) {
            processPageSeen = true;
            continue;
        }
        ++count;
    }
    closedir(dir);
    return count;
}

size_t MemfdMappings()
{
    size_t count = 0;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        // Each line of the map is one mapping, and memfd-backed ones carry this text in their
        // path.
        count += line.find("memfd:") != std::string::npos ? 1 : 0;
    }
    return count;
}

}  // namespace

Holdings CurrentHoldings(const DevSim::Simulator& simulator)
{
    Holdings holdings;
    holdings.descriptors = BufferDescriptors();
    holdings.cpuMappings = MemfdMappings();
    holdings.driverMappings = simulator.MappingCount();
    holdings.monitorRecords = HalCamera::CameraBufferMonitorApi::GetLiveRecords().Total();
    return holdings;
}

}  // namespace Cambuf
