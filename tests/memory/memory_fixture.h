// A fresh simulator of the kernel devices for each test, and the end check
// that nothing a test allocated or mapped is left behind.
#ifndef CAMBUF_TESTS_MEMORY_MEMORY_FIXTURE_H
#define CAMBUF_TESTS_MEMORY_MEMORY_FIXTURE_H

#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "devsim/simulator.h"
#include "monitor_check.h"
#include "platform_fixture.h"

namespace CambufTest {

class MemoryTest : public PlatformFixture {
protected:
    void SetUp() override
    {
        PlatformFixture::SetUp();
        m_sim = std::make_unique<DevSim::Simulator>();
    }
    void TearDown() override
    {
        ExpectNothingLeft();
        m_sim.reset();
        PlatformFixture::TearDown();
    }

    DevSim::Simulator& Sim() const { return *m_sim; }

    // Open DMA-bufs, memfd mappings, driver mappings and monitor records.
    void ExpectNothingLeft() const
    {
        EXPECT_EQ(OpenDmaBufCount(), 0u) << "DMA-buf descriptors left open";
        EXPECT_EQ(DmaBufMappingCount(), 0u) << "DMA-buf mappings left";
        EXPECT_EQ(m_sim->MappingCount(), 0u) << "driver mappings left";
        ExpectNoMonitorRecords();
    }

    size_t OpenDmaBufCount() const
    {
        size_t count = 0;
        DIR* dir = opendir("/proc/self/fd");
        if (dir == nullptr) {
            return count;
        }
        for (dirent* entry = readdir(dir); entry != nullptr; entry = readdir(dir)) {
            int fd = std::atoi(entry->d_name);
            if (entry->d_name[0] != '.' && fd != dirfd(dir) && m_sim->IsDmaBuf(fd)) {
                ++count;
            }
        }
        closedir(dir);
        return count;
    }

    static size_t DmaBufMappingCount()
    {
        std::ifstream maps("/proc/self/maps");
        size_t count = 0;
        for (std::string line; std::getline(maps, line);) {
            count += line.find("devsim-dmabuf") != std::string::npos ? 1 : 0;
        }
        return count;
    }

    // Texts of the captured lines that contain the fragment.
    std::vector<std::string> LinesWith(const std::string& fragment) const
    {
        std::vector<std::string> texts;
        for (const auto& line : m_log.Matching(fragment)) {
            texts.push_back(line.text);
        }
        return texts;
    }

private:
    std::unique_ptr<DevSim::Simulator> m_sim;
};

}  // namespace CambufTest

#endif
