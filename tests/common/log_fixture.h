// Captures the library's log for a test and restores the global log level.
#ifndef CAMBUF_TESTS_LOG_FIXTURE_H
#define CAMBUF_TESTS_LOG_FIXTURE_H

#include <gtest/gtest.h>

#include "camera_buffer_log_api.h"
#include "hilog/log_capture.h"

namespace CambufTest {

class LogFixture : public ::testing::Test {
protected:
    void SetUp() override { m_savedLevel = gHalLogLevel; }
    void TearDown() override { gHalLogLevel = m_savedLevel; }

    HiLogHost::LogCapture m_log;

private:
    int32_t m_savedLevel = 4;
};

}  // namespace CambufTest

#endif
