/*
 * Checks when registering a buffer logs a call stack, and how the call stack and boolean parameter
 * helpers behave by themselves. The monitor cases set parameters, register a throwaway buffer and
 * count the stack headers in the captured log. With the switch on, a buffer qualifies when its
 * requestor or its size in whole kilobytes matches the parameters. These cases need a fresh
 * process because the singleton keeps the switch it read at creation.
 */
#include <thread>

#include <gtest/gtest.h>

#include "fresh_process.h"
#include "log/os_call_stack.h"
#include "log/os_property.h"
#include "monitor_fixture.h"
#include "parameter_store.h"

namespace CambufTest {
namespace {

using HalCamera::Os::CallStack;
using HalCamera::Os::Property;

// The switch is read when the monitor is created, so each case sets the
// parameters before its first use of the monitor (each case runs in its own
// process).
class MonitorBacktraceTest : public MonitorTest {
protected:
    // The buffer also serves as the property and usage arguments, so it is passed three times. It
    // dies on return and takes its record away, so the next call registers anew even at the same
    // address.
    size_t RegisterAndCountStacks(const std::string& requestor, uint64_t size)
    {
        auto buffer = MakeBuffer(requestor);
        // Written to the field after construction, so the monitor compares exactly the byte count
        // under test.
        buffer->size = size;
        m_log.Clear();
        Monitor().AddMonitorCameraBuffer(*buffer, *buffer, *buffer);
        return m_log.Count("~CallStack<25>: AddMonitorBufferInfo\n");
    }
};

TEST_F(MonitorBacktraceTest, BufferOfTheWantedSizeLogsItsCallStack)
{
    IN_FRESH_PROCESS();
    ParameterHost::SetParameter("vendor.camera.buffer.backtrace", "1");
    ParameterHost::SetParameter("vendor.camera.buffer.size", "8");
    EXPECT_EQ(RegisterAndCountStacks("Preview", 8 * 1024), 1u);
    EXPECT_TRUE(m_log.Contains("AddMonitorBufferInfo<110>: Requestor: Preview, Size: 8Kb, BackTrace:"));
    auto stack = m_log.Matching("~CallStack<25>").at(0).text;
    EXPECT_NE(stack.find("#00 pc "), std::string::npos) << stack;
    EXPECT_NE(stack.find("MonitorRegistry::"), std::string::npos) << stack;

    // Sizes compare in whole kilobytes: 9215 / 1024 is still 8, while 9216 gives 9 and 8191 gives
    // 7.
    EXPECT_EQ(RegisterAndCountStacks("Preview", 8 * 1024 + 1023), 1u);
    EXPECT_EQ(RegisterAndCountStacks("Preview", 9 * 1024), 0u);
    EXPECT_EQ(RegisterAndCountStacks("Preview", 8 * 1024 - 1), 0u);
}

TEST_F(MonitorBacktraceTest, WantedRequestorAndSizeParsing)
{
    IN_FRESH_PROCESS();
    ParameterHost::SetParameter("vendor.camera.buffer.backtrace", "true");
    ParameterHost::SetParameter("vendor.camera.buffer.allocator", "Video");
    ParameterHost::SetParameter("vendor.camera.buffer.size", "0x10");
    // Either match is enough: Video at 4 KB matches by name, Preview at 16 KB by 0x10, and Preview
    // at 4 KB by neither.
    EXPECT_EQ(RegisterAndCountStacks("Video", 4096), 1u);
    EXPECT_EQ(RegisterAndCountStacks("Preview", 16 * 1024), 1u);
    EXPECT_EQ(RegisterAndCountStacks("Preview", 4096), 0u);

    // Parameters are read at every registration.
    ParameterHost::SetParameter("vendor.camera.buffer.size", "020");
    // A leading zero means octal, so 020 is 16 and the 16 KB buffer still matches.
    EXPECT_EQ(RegisterAndCountStacks("Preview", 16 * 1024), 1u);
    ParameterHost::SetParameter("vendor.camera.buffer.size", "99999999999");
    EXPECT_EQ(RegisterAndCountStacks("Preview", 512), 1u);  // out of range: wanted size 0
    ParameterHost::SetParameter("vendor.camera.buffer.size", "size");
    EXPECT_EQ(RegisterAndCountStacks("Preview", 512), 1u);
}

TEST_F(MonitorBacktraceTest, UnsetParametersMatchEmptyRequestorsAndTinyBuffers)
{
    IN_FRESH_PROCESS();
    ParameterHost::SetParameter("vendor.camera.buffer.backtrace", "y");
    // An unset allocator compares as an empty name and an unset size as 0, so 1023 / 1024 = 0
    // matches and 1024 / 1024 = 1 does not.
    EXPECT_EQ(RegisterAndCountStacks("", 8192), 1u);
    EXPECT_EQ(RegisterAndCountStacks("Preview", 1023), 1u);
    EXPECT_EQ(RegisterAndCountStacks("Preview", 1024), 0u);
}

TEST_F(MonitorBacktraceTest, SwitchOffCapturesNothing)
{
    IN_FRESH_PROCESS();
    ParameterHost::SetParameter("vendor.camera.buffer.size", "8");
    EXPECT_EQ(RegisterAndCountStacks("", 8192), 0u);
    EXPECT_FALSE(m_log.Contains("BackTrace:"));
}

TEST_F(MonitorBacktraceTest, CallStackOfAnotherThreadIsReportedUnavailable)
{
    int32_t otherTid = 0;
    std::thread([&] { otherTid = CallStack::CurrentTid(); }).join();
    {
        // The line is written by the destructor, so the inner scope has to end before the log is
        // searched.
        CallStack stack("Title", otherTid);
    }
    auto lines = m_log.Matching("~CallStack<25>: Title\n");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, LOG_INFO);
    EXPECT_NE(lines[0].text.find("unavailable"), std::string::npos);
}

TEST_F(MonitorBacktraceTest, CallStackIsNotCapturedWhenInfoLinesAreHidden)
{
    gHalLogLevel = 2;
    {
        CallStack stack("Title", CallStack::CurrentTid());
    }
    EXPECT_TRUE(m_log.Lines().empty());
    gHalLogLevel = 3;
    {
        CallStack stack("Title", CallStack::CurrentTid());
    }
    auto lines = m_log.Matching("~CallStack<25>: Title\n#00 pc ");
    ASSERT_EQ(lines.size(), 1u);
    // The destructor's own frame in the trace shows that the capture happens there, not in the
    // constructor.
    EXPECT_NE(lines[0].text.find("CallStack::~CallStack"), std::string::npos) << lines[0].text;
}

struct BoolCase {
    const char* value;  // null: unset
    int8_t expected;
};

TEST_F(MonitorBacktraceTest, BooleanParameterSpellings)
{
    // Neither 0 nor 1, so a spelling that falls back can't be mistaken for a parsed one.
    const int8_t fallback = 7;
    const BoolCase cases[] = {
        {"0", 0},         {"n", 0},           {"no", 0},          {"false", 0},   {"off", 0},          {"1", 1},
        {"y", 1},         {"yes", 1},         {"true", 1},        {"on", 1},      {"N", fallback},     {"2", fallback},
        {"No", fallback}, {"TRUE", fallback}, {"yes ", fallback}, {"", fallback}, {nullptr, fallback},
    };
    for (const BoolCase& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "unset");
        if (c.value != nullptr) {
            ParameterHost::SetParameter("test.bool", c.value);
        } else {
            ParameterHost::ClearParameter("test.bool");
        }
        EXPECT_EQ(Property::GetParameterBool("test.bool", fallback), c.expected);
    }
    ParameterHost::SetParameter("test.bool", "1");
    // The stored 1 would parse as true, so getting -1 shows that a failed read yields the default.
    ParameterHost::FailParameter("test.bool");
    EXPECT_EQ(Property::GetParameterBool("test.bool", -1), -1);
}

}  // namespace
}  // namespace CambufTest
