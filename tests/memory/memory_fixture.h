// The device fixture with the monitor in its end check: a test leaves no
// descriptor, mapping, driver mapping or monitor record behind.
#ifndef CAMBUF_TESTS_MEMORY_MEMORY_FIXTURE_H
#define CAMBUF_TESTS_MEMORY_MEMORY_FIXTURE_H

#include <dirent.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "device_fixture.h"
#include "monitor_check.h"

namespace CambufTest {

class MemoryTest : public DeviceFixture {
protected:
    void CheckNoLeaks() override
    {
        DeviceFixture::CheckNoLeaks();
        ExpectNoMonitorRecords();
    }

    size_t OpenDmaBufCount()
    {
        size_t count = 0;
        DIR* dir = opendir("/proc/self/fd");
        if (dir == nullptr) {
            return count;
        }
        for (dirent* entry = readdir(dir); entry != nullptr; entry = readdir(dir)) {
            int fd = std::atoi(entry->d_name);
            if (entry->d_name[0] != '.' && fd != dirfd(dir) && Sim().IsDmaBuf(fd)) {
                ++count;
            }
        }
        closedir(dir);
        return count;
    }
};

}  // namespace CambufTest

#endif
