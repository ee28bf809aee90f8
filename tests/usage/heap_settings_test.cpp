/*
 * Checks what the heap singleton makes of its JSON configuration file and of the smart-pool
 * parameter. The parameterized tests share one path: prepare the file or parameter, make the first
 * Instance() call, then compare the getters and count the matching log lines. That order matters
 * because the settings are fixed when the singleton is created, so anything prepared later would
 * go unseen.
 */
#include <gtest/gtest.h>

#include "case_name.h"
#include "fresh_process.h"
#include "memory/camera_buf_heap.h"
#include "parameter_store.h"
#include "platform_fixture.h"

namespace {

using CambufTest::PlatformFixture;
using HalCamera::CameraBufHeap;

struct SettingsCase {
    const char* name;
    const char* config;  // nullptr: no file
    uint8_t cma;
    uint8_t sysCache;
    bool aiCoreApVa;
    const char* line;
};

using CambufTest::operator<<;

class HeapSettingsTest : public PlatformFixture, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(HeapSettingsTest, ReadsTheConfigurationOnce)
{
    IN_FRESH_PROCESS();
    const SettingsCase& c = GetParam();
    if (c.config != nullptr) {
        WriteConfig(c.config);
    }
    CameraBufHeap& heap = CameraBufHeap::Instance();
    EXPECT_EQ(heap.GetCmaBufSupportValue(), c.cma);
    EXPECT_EQ(heap.GetUseSysCachePgid(), c.sysCache);
    EXPECT_EQ(heap.GetAiCoreUseApVa(), c.aiCoreApVa);
    // A count of exactly one also shows that the three getters above did not log the values again.
    EXPECT_EQ(m_log.Count(c.line), 1u);

    // No case expects 9, so a second read of the file would show up as a changed value.
    WriteConfig(R"({"CmaBufferSupport": 9})");
    EXPECT_EQ(CameraBufHeap::Instance().GetCmaBufSupportValue(), c.cma) << "settings are fixed at creation";
}

// Stops before the values, for cases where the getters alone judge the numbers.
constexpr const char* kValuesLine =
    "GetCmaBufSupport<68>: m_cmaBufSupport value:";

// A missing file ends at the open error, while malformed text still reaches the values line with
// zeros. Numbers keep their low eight bits: 257 is 0x101, so 1 remains. AiCoreUseApVa turns 3 into
// true, logged as 1. A string, a negative number, an array, null or an object leaves the setting
// at 0.
INSTANTIATE_TEST_SUITE_P(
    Files, HeapSettingsTest,
    ::testing::Values(
        SettingsCase{"missing", nullptr, 0, 0, false, "GetCmaBufSupport<47>: file open failed!"},
        SettingsCase{"malformed", "{ not json", 0, 0, false,
                     "m_cmaBufSupport value:0, UseSysCachePgid:0, AiCoreUseApVa:0"},
        SettingsCase{"all", R"({"CmaBufferSupport": 1, "UseSysCachePgid": 2, "AiCoreUseApVa": 3})", 1, 2, true,
                     "m_cmaBufSupport value:1, UseSysCachePgid:2, AiCoreUseApVa:1"},
        SettingsCase{"lowEightBits", R"({"CmaBufferSupport": 257})", 1, 0, false, kValuesLine},
        SettingsCase{"wrongTypes",
                     R"({"CmaBufferSupport": "1", "UseSysCachePgid": -1, "AiCoreUseApVa": [1], "X": {}})", 0, 0,
                     false, "m_cmaBufSupport value:0, UseSysCachePgid:0, AiCoreUseApVa:0"},
        SettingsCase{"nullAndObject", R"({"CmaBufferSupport": null, "UseSysCachePgid": {"a": 1}})", 0, 0, false,
                     kValuesLine},
        SettingsCase{"notAnObject", R"([1, 2, 3])", 0, 0, false, kValuesLine}),
    [](const auto& info) { return std::string(info.param.name); });

struct SmartPoolCase {
    const char* name;
    const char* value;  // nullptr: parameter fails
    bool enabled;
    const char* line;
};

class SmartPoolTest : public PlatformFixture, public ::testing::WithParamInterface<SmartPoolCase> {};

TEST_P(SmartPoolTest, ReadsTheParameter)
{
    IN_FRESH_PROCESS();
    const SmartPoolCase& c = GetParam();
    // A failing read and an empty value are separate cases: both leave the pool off, but each has
    // its own log line.
    if (c.value == nullptr) {
        ParameterHost::FailParameter("persist.vendor.smart_pool");
    } else {
        ParameterHost::SetParameter("persist.vendor.smart_pool", c.value);
    }
    EXPECT_EQ(CameraBufHeap::Instance().GetSmartPoolEnable(), c.enabled);
    EXPECT_EQ(m_log.Count(c.line), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Values, SmartPoolTest,
    ::testing::Values(SmartPoolCase{"on", "1", true, "GetSmartPoolOpt<86>: [CBA]enter, SmartPool enable = 1"},
                      SmartPoolCase{"off", "0", false, "GetSmartPoolOpt<86>: [CBA]enter, SmartPool enable = 0"},
                      SmartPoolCase{"otherText", "yes", false, "SmartPool enable = 0"},
                      SmartPoolCase{"empty", "", false, "GetSmartPoolOpt<81>: [CBA]value is empty!"},
                      SmartPoolCase{"failing", nullptr, false, "GetSmartPoolOpt<76>: [CBA]get SmartPool error!"}),
    [](const auto& info) { return std::string(info.param.name); });

// Neither sets the parameter nor makes it fail, so the lookup's default is used and logged like an
// explicit "0".
TEST_F(PlatformFixture, UnsetSmartPoolParameterUsesItsDefault)
{
    IN_FRESH_PROCESS();
    EXPECT_FALSE(CameraBufHeap::Instance().GetSmartPoolEnable());
    EXPECT_EQ(m_log.Count("SmartPool enable = 0"), 1u);
}

}  // namespace
