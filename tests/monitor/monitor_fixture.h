// A fresh platform, the monitor singleton and buffers to register with it.
#ifndef CAMBUF_TESTS_MONITOR_FIXTURE_H
#define CAMBUF_TESTS_MONITOR_FIXTURE_H

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "buffer.h"
#include "monitor/camera_buffer_monitor.h"
#include "monitor_check.h"
#include "platform_fixture.h"

namespace CambufTest {

// "what: actual, expected" when they differ, else empty: what a case run in
// a child process reports.
template <typename T>
std::string Mismatch(const std::string& what, const T& actual, const T& expected)
{
    if (actual == expected) {
        return "";
    }
    std::ostringstream text;
    text << what << ": " << actual << ", expected " << expected << "\n";
    return text.str();
}

class MonitorTest : public PlatformFixture {
protected:
    void TearDown() override
    {
        if (m_checkRecordsLeft) {
            ExpectNoMonitorRecords();
        }
        PlatformFixture::TearDown();
    }

    static HalCamera::CameraBufferMonitor& Monitor() { return *HalCamera::CameraBufferMonitor::Instance(); }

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

    // Runs body in a process of its own, started afresh: a case that needs
    // what the monitor keeps for the process (the board check's answer), or
    // that leaves a leaked record on purpose, runs where no other case is.
    // The body returns what it found wrong, which the failure shows.
    void ExpectInFreshProcess(const std::function<std::string()>& body)
    {
        const std::string style = GTEST_FLAG_GET(death_test_style);
        GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fork would inherit the state
        EXPECT_EXIT(
            {
                std::string failures = body();
                std::fputs(failures.c_str(), stderr);
                std::error_code ignored;
                std::filesystem::remove_all(m_root.Path(), ignored);  // the child's own fixture
                std::exit(failures.empty() ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
        GTEST_FLAG_SET(death_test_style, style);
    }

    // Tests that leave a leaked record on purpose turn the end check off.
    bool m_checkRecordsLeft = true;
};

}  // namespace CambufTest

#endif
