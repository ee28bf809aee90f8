/*
 * Checks the logging helpers that act on scope exit or on the clock: TimePerf's elapsed times,
 * HALScopedTrace's nested trace sections, and the per-minute files of CamLogPrintFile. Time comes
 * from a FakeClock that the tests step by hand, so no test waits and exact values can be expected.
 * TimePerf and HALScopedTrace do their last work in their destructors, which is why the objects
 * sit in inner blocks that close before the results are read. The TraceCapture tests check the
 * capture helper itself, on which the trace tests depend.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <map>
#include <optional>
#include <sstream>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include "case_name.h"
#include "fake_clock.h"
#include "ffrt.h"
#include "hitrace_capture.h"
#include "log/hal_scoped_trace.h"
#include "log/time_perf.h"
#include "platform_fixture.h"
#include "read_file.h"

namespace {

using CambufTest::FakeClock;
using CambufTest::PlatformFixture;
using CambufTest::ReadFile;
using HalCamera::HALScopedTrace;
using HalCamera::TimePerf;

constexpr uint64_t kNsPerUs = 1000;
constexpr uint64_t kCameraTraceTag = 1ULL << 32;

// The step is in microseconds while the threshold is in milliseconds, so a case can stop just
// short of a whole millisecond. `expected` is searched for as a part of the logged line.
struct TimePerfCase {
    const char* name;
    uint64_t thresholdMs;
    uint64_t stepUs;
    int32_t level;
    const char* expected;  // empty: nothing logged
};

using CambufTest::operator<<;

class TimePerfTest : public PlatformFixture, public ::testing::WithParamInterface<TimePerfCase> {};

TEST_P(TimePerfTest, LogsOnlyStepsThatReachTheThreshold)
{
    const TimePerfCase& c = GetParam();
    gHalLogLevel = c.level;
    // The fake clock must be in place before TimePerf is built, as the start time is taken then;
    // the advance inside the block is the whole measured step.
    FakeClock clock;
    {
        TimePerf perf("Step", c.thresholdMs);
        clock.AdvanceNs(c.stepUs * kNsPerUs);
    }
    auto lines = m_log.Matching("TimePerf Step");
    if (std::string(c.expected).empty()) {
        EXPECT_TRUE(lines.empty());
        return;
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].text.find(c.expected), std::string::npos) << lines[0].text;
    EXPECT_EQ(lines[0].tag, "CameraBuffer-Mmu");
}

// Elapsed time is cut to whole milliseconds: 1900 us counts as 1 and stays under the threshold of
// 2, 2000 us just reaches it, and 7999 us prints as 7. With a threshold of 0 even a 0 ms step is
// logged, but at level 5 and not at level 4.
INSTANTIATE_TEST_SUITE_P(
    Thresholds, TimePerfTest,
    ::testing::Values(TimePerfCase{"below", 2, 1900, 4, ""},
                      TimePerfCase{"at", 2, 2000, 4, " ~TimePerf<54>: TimePerf Step: 2 ms"},
                      TimePerfCase{"above", 2, 7999, 4, " ~TimePerf<54>: TimePerf Step: 7 ms"},
                      TimePerfCase{"zeroThresholdVerbose", 0, 300, 5, " ~TimePerf<52>: TimePerf Step: 0 ms"},
                      TimePerfCase{"zeroThresholdGated", 0, 300, 4, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlatformFixture, TimePerfWithOutputStoresElapsedAndLogsNothing)
{
    FakeClock clock;
    // 99 can't result from the step, so reading 5 proves that the destructor stored it. The 5500
    // us step is well past the 1 ms threshold, so the empty log shows that passing an output
    // replaces logging.
    uint64_t elapsed = 99;
    {
        TimePerf perf("Quiet", 1, &elapsed);
        clock.AdvanceNs(5500 * kNsPerUs);
    }
    EXPECT_EQ(elapsed, 5u);
    EXPECT_TRUE(m_log.Lines().empty());
}

// A broken clock must not pass for a long step: no wrapped difference is
// stored or logged.
TEST_F(PlatformFixture, TimePerfWithABrokenClockReportsNoTime)
{
    // Far enough from zero that an end 1000 ns earlier is still a valid reading; an unsigned
    // subtraction would turn that into a huge step. The other two cases end 5 ms after the start,
    // enough to pass the 1 ms threshold if the failed read went unnoticed.
    constexpr uint64_t kStartNs = 100000000000;
    const struct {
        const char* name;
        bool startFails;
        bool endFails;
        uint64_t endNs;
    } cases[] = {
        {"clock set back", false, false, kStartNs - 1000},
        {"start not read", true, false, kStartNs + 5000 * kNsPerUs},
        {"end not read", false, true, kStartNs + 5000 * kNsPerUs},
    };
    FakeClock clock;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_log.Clear();
        uint64_t elapsed = 99;
        // Each case runs twice: with an output, where 0 must replace the 99, and with null, where
        // TimePerf would log instead of store.
        for (uint64_t* out : {&elapsed, static_cast<uint64_t*>(nullptr)}) {
            clock.SetMonotonicNs(kStartNs);
            clock.FailMonotonicReads(c.startFails);
            {
                TimePerf perf("Broken", 1, out);
                // Switched after construction and before destruction, so the start and end reads
                // can fail independently.
                clock.FailMonotonicReads(c.endFails);
                clock.SetMonotonicNs(c.endNs);
            }
            clock.FailMonotonicReads(false);
        }
        EXPECT_EQ(elapsed, 0u);
        // The indexed message is evaluated only when the expectation fails, that is, when there is
        // a line to index.
        EXPECT_TRUE(m_log.Matching("TimePerf Broken").empty()) << m_log.Matching("TimePerf Broken")[0].text;
    }
}

// Four events are expected in the order outer start, inner start, inner finish, outer finish. An
// event's depth is the one after it took effect, so the inner start shows 2. The finish at index 2
// still carries the inner label, and the task tag follows the innermost section until it is empty
// again.
TEST(HALScopedTrace, NestsSectionsAndTagsTheTask)
{
    HiTraceHost::TraceCapture capture;
    {
        HALScopedTrace outer("ReleaseResource");
        EXPECT_STREQ(ffrt::get_trace_tag(), "ReleaseResource");
        {
            HALScopedTrace inner("MapIova", "_", 258, " ", uint64_t{4096});
            EXPECT_EQ(HiTraceHost::OpenSections(), (std::vector<std::string>{"ReleaseResource", "MapIova_258 4096"}));
            EXPECT_STREQ(ffrt::get_trace_tag(), "MapIova_258 4096");
        }
        EXPECT_EQ(HiTraceHost::OpenSections().size(), 1u);
    }
    EXPECT_TRUE(HiTraceHost::OpenSections().empty());
    EXPECT_STREQ(ffrt::get_trace_tag(), "");
    auto events = capture.Events();
    ASSERT_EQ(events.size(), 4u);
    for (const auto& event : events) {
        EXPECT_EQ(event.tag, kCameraTraceTag);
    }
    EXPECT_EQ(events[1].depth, 2u);
    EXPECT_EQ(events[2].label, "MapIova_258 4096");
    EXPECT_FALSE(events[2].start);
}

// The label a section of these values starts with.
template <typename... Values>
std::string TracedLabel(const Values&... values)
{
    HiTraceHost::TraceCapture capture;
    {
        HALScopedTrace trace(values...);
    }
    auto labels = capture.StartedLabels();
    // Any count but one becomes a text such as "<0 sections>", so a missing or extra section shows
    // up as a plain mismatch in the caller's comparison.
    return labels.size() == 1 ? labels[0] : "<" + std::to_string(labels.size()) + " sections>";
}

template <typename... Values>
std::string StreamJoined(const Values&... values)
{
    std::ostringstream joined;
    (joined << ... << values);
    return joined.str();
}

// The stream's own output is the reference, so the extremes, the character and the negative 16-bit
// value need no hand-written text. The last case expects one section with an empty label; had none
// started, the result would be "<0 sections>".
TEST(HALScopedTrace, JoinsValuesAsStreamInsertionWould)
{
    const std::string requestor = "Npu";
    EXPECT_EQ(TracedLabel("MapIova", "_", uint32_t{258}, " ", uint64_t{4096}),
              StreamJoined("MapIova", "_", uint32_t{258}, " ", uint64_t{4096}));
    EXPECT_EQ(TracedLabel("MapIovaForAi", "_", requestor, "_", uint64_t{0}),
              StreamJoined("MapIovaForAi", "_", requestor, "_", uint64_t{0}));
    EXPECT_EQ(TracedLabel(INT32_MIN, 'x', UINT64_MAX, int16_t{-7}), StreamJoined(INT32_MIN, 'x', UINT64_MAX, int16_t{-7}));
    EXPECT_EQ(TracedLabel("", std::string()), "");
}

TEST(HALScopedTrace, WithoutACaptureStartsNothing)
{
    {
        HALScopedTrace trace("BufferAddressMgr::AllocMem ", uint64_t{4096});
        EXPECT_STREQ(ffrt::get_trace_tag(), "");
        EXPECT_TRUE(HiTraceHost::OpenSections().empty());
    }
    // A capture begun afterwards must not find the earlier scope still open.
    HiTraceHost::TraceCapture later;
    EXPECT_TRUE(HiTraceHost::OpenSections().empty());
}

TEST(HALScopedTrace, SwitchedOnInsideItsScopeFinishesOnlyWhatItStarted)
{
    // Optional, so that the capture can begin between the two constructors and outlive both
    // traces. `traced` is destroyed first, then `untraced`, whose destructor must add no third
    // event.
    std::optional<HiTraceHost::TraceCapture> capture;
    {
        HALScopedTrace untraced("ReleaseResource");
        capture.emplace();
        HALScopedTrace traced("UnmapIovaForAi");
        EXPECT_EQ(HiTraceHost::OpenSections(), std::vector<std::string>{"UnmapIovaForAi"});
    }
    auto events = capture->Events();
    ASSERT_EQ(events.size(), 2u) << "the untraced section must not finish";
    EXPECT_TRUE(events[0].start);
    EXPECT_FALSE(events[1].start);
    EXPECT_EQ(events[1].label, "UnmapIovaForAi");
    EXPECT_EQ(events[1].depth, 0u);
}

// A section started under one capture and finished under the next must not count towards the new
// one's nesting. The new section therefore starts at depth 1 and not 2, and the late finish
// arrives with no label and leaves the depth at 0 instead of going below it.
TEST(TraceCapture, DoesNotSeeSectionsLeftOpenInAnEarlierCapture)
{
    std::optional<HiTraceHost::TraceCapture> first(std::in_place);
    std::optional<HALScopedTrace> leftOpen(std::in_place, "ReleaseResource");
    first.reset();
    HiTraceHost::TraceCapture second;
    {
        HALScopedTrace traced("UnmapIovaForAi");
        EXPECT_EQ(HiTraceHost::OpenSections(), std::vector<std::string>{"UnmapIovaForAi"});
    }
    leftOpen.reset();
    auto events = second.Events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].depth, 1u);
    EXPECT_EQ(events[2].label, "") << "its start was not captured";
    EXPECT_EQ(events[2].depth, 0u);
}

TEST(TraceCapture, ConcurrencyEachThreadNestsItsOwnSections)
{
    HiTraceHost::TraceCapture capture;
    constexpr int kThreads = 4;
    std::vector<std::thread> threads;
    // Sized up front so that each thread writes only its own element; the main thread reads them
    // after the joins, so no lock is needed.
    std::vector<uint64_t> tids(kThreads);
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([i, &tids] {
            tids[i] = static_cast<uint64_t>(syscall(SYS_gettid));
            HALScopedTrace outer("ReleaseResource");
            HALScopedTrace inner("CameraBufHeap::FreeFd ", i);
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // Threads interleave freely in the capture, so events are grouped by thread id before their
    // order is checked. A nesting count shared between threads could give depths above 2.
    std::map<uint64_t, std::vector<HiTraceHost::TraceEvent>> byThread;
    for (const auto& event : capture.Events()) {
        byThread[event.thread].push_back(event);
    }
    ASSERT_EQ(byThread.size(), static_cast<size_t>(kThreads));
    for (int i = 0; i < kThreads; ++i) {
        const auto& events = byThread[tids[i]];
        ASSERT_EQ(events.size(), 4u) << "thread " << i;
        EXPECT_EQ(events[1].label, "CameraBufHeap::FreeFd " + std::to_string(i));
        EXPECT_EQ(events[1].depth, 2u);
        EXPECT_EQ(events[3].label, "ReleaseResource");
        EXPECT_EQ(events[3].depth, 0u);
    }
}

class CamLogPrintFileTest : public PlatformFixture {
protected:
    void SetUp() override
    {
        PlatformFixture::SetUp();
        // File names and line stamps use local time, so the zone is pinned to UTC to make them the
        // same on every host. tzset makes the C library take up the new value.
        setenv("TZ", "UTC", 1);
        tzset();
    }

    std::vector<std::filesystem::path> LogFiles() const
    {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(DeviceFile("/data/vendor/camera"))) {
            files.push_back(entry.path());
        }
        // Directory order is unspecified. Sorting by name puts January before December, so across
        // the new year the later file comes first.
        std::sort(files.begin(), files.end());
        return files;
    }
};

constexpr int64_t kDec31At235959 = 1798761599;  // 2026-12-31 23:59:59 UTC

TEST_F(CamLogPrintFileTest, WritesOneFilePerMinuteOfLocalTime)
{
    FakeClock clock;
    clock.SetWallClock(kDec31At235959, 900000);
    EXPECT_EQ(CamLogPrintFile("before %d", 1), 0);
    // One second on, the minute, hour, day, month and year all roll over, so the second call must
    // open another file.
    clock.SetWallClock(kDec31At235959 + 1, 100000);
    EXPECT_EQ(CamLogPrintFile("after %d", 2), 0);

    auto files = LogFiles();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].filename(), "camera_01_01_00_00.log");
    EXPECT_EQ(files[1].filename(), "camera_12_31_23_59.log");
    std::string before = ReadFile(files[1]);
    // rfind with position 0 is a starts-with test: the line opens with a newline, then the stamp
    // with all six microsecond digits.
    EXPECT_EQ(before.rfind("\n12-31 23:59:59.900000  ", 0), 0u) << before;
    EXPECT_NE(before.find(" before 1"), std::string::npos);
    EXPECT_NE(ReadFile(files[0]).find(" after 2"), std::string::npos);
}

TEST_F(CamLogPrintFileTest, TruncatesALongLineToTheBuffer)
{
    FakeClock clock;
    clock.SetWallClock(kDec31At235959, 0);
    std::string longText(2000, 'x');
    EXPECT_EQ(CamLogPrintFile("%s", longText.c_str()), 0);
    auto files = LogFiles();
    ASSERT_EQ(files.size(), 1u);
    std::string content = ReadFile(files[0]);
    // The 511 bytes include the stamp and prefix, so fewer than 511 of the 2000 x's survive.
    // Ending in x shows that the cut falls within the text.
    EXPECT_EQ(content.size(), 511u);
    EXPECT_EQ(content.back(), 'x');
}

// With nowhere to write, the line is lost but the caller still gets 0.
TEST_F(CamLogPrintFileTest, MissingDirectoryIsNotAFailure)
{
    std::filesystem::remove_all(DeviceFile("/data/vendor/camera"));
    EXPECT_EQ(CamLogPrintFile("lost"), 0);
}

}  // namespace
