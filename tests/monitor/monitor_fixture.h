// A fresh platform, the monitor singleton and buffers to register with it.
#ifndef CAMBUF_TESTS_MONITOR_FIXTURE_H
#define CAMBUF_TESTS_MONITOR_FIXTURE_H

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "buffer.h"
#include "monitor/monitor_registry.h"
#include "monitor_check.h"
#include "platform_fixture.h"

namespace CambufTest {

class MonitorTest : public PlatformFixture {
protected:
    void TearDown() override
    {
        if (m_checkRecordsLeft) {
            ExpectNoMonitorRecords();
        }
        PlatformFixture::TearDown();
    }

    static HalCamera::MonitorRegistry& Monitor() { return *HalCamera::MonitorRegistry::Instance(); }

    // A buffer with a size and no geometry, not yet registered.
    static std::unique_ptr<HalCamera::Buffer> MakeBuffer(const std::string& requestor, uint64_t size = 8192)
    {
        return std::make_unique<HalCamera::Buffer>(HalCamera::IMPORTED_FD, -1, size, requestor);
    }

    // The texts of the monitor's lines, without the task id prefix.
    std::vector<std::string> MonitorLines() const
    {
        std::vector<std::string> texts;
        for (const auto& line : m_log.Lines()) {
            if (line.tag == "CameraBufferMonitor") {
                texts.push_back(line.text.substr(line.text.find(' ') + 1));
            }
        }
        return texts;
    }

    // Tests that leave a leaked record on purpose turn the end check off.
    bool m_checkRecordsLeft = true;
};

}  // namespace CambufTest

#endif
