/*
 * Checks how the monitor judges the time of single requests, which board it takes itself to run
 * on, and how it measures memory growth between two marks. Most tests register a buffer, hand
 * CheckTime a request name and a number of microseconds, and compare the status, the field in the
 * buffer's record and the list of time-out texts. That list and a board answer once read last for
 * the whole process, so several tests run in a process of their own or compare with a count taken
 * beforehand.
 */
#include <cstdio>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "device_path.h"
#include "fake_clock.h"
#include "fresh_process.h"
#include "log/stopwatch.h"
#include "monitor_fixture.h"
#include "parameter_store.h"

namespace CambufTest {
namespace {

using HalCamera::ERR_CAMERA_BUFFER_INVALID_OPERATION;
using HalCamera::ERR_CAMERA_BUFFER_INVALID_PARAM;
using HalCamera::ERR_CAMERA_BUFFER_TIMEOUT;
using HalCamera::OK;

constexpr const char* BOARD_FILE = "/proc/device-tree/vorn,boardname";
constexpr uint64_t NS_PER_S = 1000000000;

class MonitorChecksTest : public MonitorTest {
protected:
    // Each call replaces the earlier name, as opening the stream truncates the file. The stream is
    // a temporary that closes at the end of its statement, so the name is written out before the
    // caller goes on.
    void WriteBoardName(const std::string& name) const
    {
        // The directory has to exist first: opening an output stream creates a file but no
        // directories.
        DevicePathHost::MakeDeviceDirectory("/proc/device-tree");
        std::ofstream(DeviceFile(BOARD_FILE)) << name;
    }
};

TEST_F(MonitorChecksTest, EachRequestNameStoresItsTiming)
{
    auto buffer = MakeBuffer("Timed");
    Monitor().AddMonitorCameraBuffer(*buffer, *buffer, *buffer);
    struct Case {
        const char* name;
        // A pointer to member, so that one loop can check whichever field belongs to the name.
        uint32_t HalCamera::MonitorBufferInfo::*field;
    };
    // Five names share three fields: both allocation names store into elapsedAllocFd, both device
    // mapping names into elapsedMapIova.
    const Case cases[] = {
        {"AllocSingleHeapFd", &HalCamera::MonitorBufferInfo::elapsedAllocFd},
        {"AllocFd", &HalCamera::MonitorBufferInfo::elapsedAllocFd},
        {"MapApva", &HalCamera::MonitorBufferInfo::elapsedMapApva},
        {"MapIova", &HalCamera::MonitorBufferInfo::elapsedMapIova},
        {"MapIovaForAi", &HalCamera::MonitorBufferInfo::elapsedMapIova},
    };
    uint32_t elapsed = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets a value of its own, 101 to 105. AllocFd must turn the 101 left by
        // AllocSingleHeapFd into 102, so a name that stores nothing cannot pass on its neighbour's
        // value.
        ++elapsed;
        EXPECT_EQ(Monitor().CheckTime(c.name, elapsed, *buffer), OK);
        EXPECT_EQ((*Monitor().FindBufferRecord(*buffer)).*c.field, elapsed);
    }
    // A copy, which the rejected call below cannot change.
    auto before = *Monitor().FindBufferRecord(*buffer);
    m_log.Clear();
    // The buffer is registered, so the unknown name is the one reason to refuse. No field may
    // change, and the single line is logged at info level, not as an error.
    EXPECT_EQ(Monitor().CheckTime("UnmapIova", 999, *buffer), ERR_CAMERA_BUFFER_INVALID_PARAM);
    auto after = *Monitor().FindBufferRecord(*buffer);
    EXPECT_EQ(after.elapsedAllocFd, before.elapsedAllocFd);
    EXPECT_EQ(after.elapsedMapApva, before.elapsedMapApva);
    EXPECT_EQ(after.elapsedMapIova, before.elapsedMapIova);
    auto lines = m_log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, LOG_INFO);
    EXPECT_EQ(MonitorLines().at(0), "CheckTime<548>: Invalid input function[UnmapIova]");
}

TEST_F(MonitorChecksTest, TimeOfAnUnregisteredBufferIsRejected)
{
    auto buffer = MakeBuffer("Stranger");
    // Name and time are both acceptable here, which leaves the missing record as the cause of the
    // refusal.
    EXPECT_EQ(Monitor().CheckTime("MapApva", 1, *buffer), ERR_CAMERA_BUFFER_INVALID_PARAM);
    EXPECT_EQ(MonitorLines(), std::vector<std::string>{"CheckTime<538>: [CBA]can't find this buffer in monitor, "
                                                       "requestor(Stranger) from:MapApva"});
    m_log.Clear();
}

// The expected status also settles the number of time-out records: none for OK, one otherwise.
struct ThresholdCase {
    const char* board;  // null: no board file
    uint32_t elapsedUs;
    int32_t status;
};

// GoogleTest prints a failing parameter through this operator. The null board needs its own text,
// because streaming a null character pointer is undefined.
std::ostream& operator<<(std::ostream& out, const ThresholdCase& c)
{
    return out << (c.board != nullptr ? c.board : "no board") << ", " << c.elapsedUs << " us";
}

// WithParamInterface rather than TestWithParam, because the fixture already derives from the
// GoogleTest base class and must not get a second one.
class MonitorThresholdTest : public MonitorChecksTest, public ::testing::WithParamInterface<ThresholdCase> {};

// Each board in a process of its own: the board's answer is read once.
TEST_P(MonitorThresholdTest, RequestsOverTheBoardLimitAreRecordedAsTimeouts)
{
    IN_FRESH_PROCESS();
    const ThresholdCase& c = GetParam();
    // The file has to be in place before CheckTime, which may ask for the board and keep the
    // answer. With a null board nothing is written, so those cases run without a board file.
    if (c.board != nullptr) {
        WriteBoardName(c.board);
    }
    auto buffer = MakeBuffer("Slow", 8192);
    Monitor().AddMonitorCameraBuffer(*buffer, *buffer, *buffer);
    EXPECT_EQ(Monitor().CheckTime("MapApva", c.elapsedUs, *buffer), c.status) << "status";
    // The time is stored even when the request is refused as too slow: 30000001 us without a board
    // file gives the time-out status and still ends up in elapsedMapApva.
    EXPECT_EQ(Monitor().FindBufferRecord(*buffer)->elapsedMapApva, c.elapsedUs) << "stored time";
    EXPECT_EQ(Monitor().GetTimeoutRecords().size(), c.status == OK ? 0u : size_t{1}) << "timeout records";
}

// The values sit on both sides of each limit, and the limit itself still passes: 30000000 us is
// fine on a normal board and 30000001 is not, and the same holds for 300000000 and 300000001 on
// the fpga board. 40000000 us tells the boards apart, being over the first limit and under the
// second.
INSTANTIATE_TEST_SUITE_P(Boards, MonitorThresholdTest,
                         ::testing::Values(ThresholdCase{nullptr, 30000000, OK},
                                           ThresholdCase{nullptr, 30000001, ERR_CAMERA_BUFFER_TIMEOUT},
                                           ThresholdCase{"hi3000 asic", 40000000, ERR_CAMERA_BUFFER_TIMEOUT},
                                           ThresholdCase{"hi3000_fpga_v2", 40000000, OK},
                                           ThresholdCase{"hi3000_fpga_v2", 300000000, OK},
                                           ThresholdCase{"hi3000_fpga_v2", 300000001, ERR_CAMERA_BUFFER_TIMEOUT}));

// Where the board file is missing every board read logs its failure.
TEST_F(MonitorChecksTest, OnlyARequestOverTheNormalLimitAsksForTheBoard)
{
    // An answer kept from an earlier test would leave nothing to read, and the count of one below
    // would fail.
    IN_FRESH_PROCESS();
    auto buffer = MakeBuffer("Timed", 8192);
    Monitor().AddMonitorCameraBuffer(*buffer, *buffer, *buffer);
    // No board file is written in this test, so counting these failure lines counts the attempts
    // to read it.
    const std::string boardRead = "IsFPGA<653>";
    (void)Monitor().CheckTime("MapApva", 30000000, *buffer);
    EXPECT_EQ(m_log.Count(boardRead), 0u) << "board reads within the limit";
    (void)Monitor().CheckTime("MapApva", 30000001, *buffer);
    EXPECT_EQ(m_log.Count(boardRead), 1u) << "board reads over the limit";
}

TEST_F(MonitorChecksTest, ARequestTheClockCouldNotTimeIsNotChecked)
{
    FakeClock clock;
    auto buffer = MakeBuffer("Timed");
    Monitor().AddMonitorCameraBuffer(*buffer, *buffer, *buffer);
    const size_t timeouts = Monitor().GetTimeoutRecords().size();  // kept for the process
    // Losing either reading must void the measurement. The first pass fails the start and lets the
    // end succeed, the second does the reverse.
    for (bool startFails : {true, false}) {
        SCOPED_TRACE(startFails ? "start not read" : "end not read");
        m_log.Clear();
        // Set anew in each pass, since the pass before left the clock 40 s further on.
        clock.SetMonotonicNs(100 * NS_PER_S);
        clock.FailMonotonicReads(startFails);
        // The start is read as the stopwatch is built, so the failure switch must be set before
        // this line and flipped only after it.
        HalCamera::Stopwatch stopwatch;
        clock.FailMonotonicReads(!startFails);
        clock.AdvanceNs(40 * NS_PER_S);  // a time-out, were it measured

        EXPECT_EQ(Monitor().CheckTime("MapApva", stopwatch.ElapsedUs(), *buffer), OK);
        clock.FailMonotonicReads(false);
        EXPECT_EQ(Monitor().FindBufferRecord(*buffer)->elapsedMapApva, 0u);
        EXPECT_EQ(Monitor().GetTimeoutRecords().size(), timeouts);
        EXPECT_EQ(MonitorLines(), std::vector<std::string>{"CheckTime<535>: [CBA]clock read failed, MapApva not "
                                                           "timed, requestor(Timed)"});
        EXPECT_EQ(m_log.Lines().at(0).level, LOG_WARN);
    }
}

TEST_F(MonitorChecksTest, AClockSetBackTimesTheRequestAsZero)
{
    FakeClock clock;
    auto buffer = MakeBuffer("Timed");
    Monitor().AddMonitorCameraBuffer(*buffer, *buffer, *buffer);
    const size_t timeouts = Monitor().GetTimeoutRecords().size();  // kept for the process
    clock.SetMonotonicNs(200 * NS_PER_S);
    HalCamera::Stopwatch stopwatch;
    // The end lies 100 s before the start. Taken as an unsigned difference this would wrap to a
    // huge time and count as a time-out, whereas 0 passes with OK and adds no record.
    clock.SetMonotonicNs(100 * NS_PER_S);
    EXPECT_EQ(Monitor().CheckTime("MapIova", stopwatch.ElapsedUs(), *buffer), OK);
    EXPECT_EQ(Monitor().FindBufferRecord(*buffer)->elapsedMapIova, 0u);
    EXPECT_EQ(Monitor().GetTimeoutRecords().size(), timeouts);
}

TEST_F(MonitorChecksTest, TimeoutTextIsLoggedStoredAndDumped)
{
    // The record list is compared as a whole below, so no time-out of another test may be in it.
    IN_FRESH_PROCESS();
    auto buffer = MakeBuffer("Slow", 8192);
    Monitor().AddMonitorCameraBuffer(*buffer, *buffer, *buffer);
    EXPECT_EQ(Monitor().CheckTime("MapIova", 30000001, *buffer), ERR_CAMERA_BUFFER_TIMEOUT);
    EXPECT_EQ(Monitor().CheckTime("AllocFd", 45000000, *buffer), ERR_CAMERA_BUFFER_TIMEOUT);
    // The size is printed in units of 1024 bytes, so the 8192 bytes of the buffer read as 8Kb. The
    // same two texts are expected in the records, the log and the dump.
    const std::string first = "MapIova TIMEOUT! time elapse(30000001us), size(8Kb), RequestorName(Slow)";
    const std::string second = "AllocFd TIMEOUT! time elapse(45000000us), size(8Kb), RequestorName(Slow)";
    EXPECT_EQ(Monitor().GetTimeoutRecords(), (std::vector<std::string>{first, second}));
    auto logged = m_log.Matching("CheckTime<564>");
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0].level, LOG_ERROR);
    EXPECT_NE(logged[0].text.find("[CBA]" + first), std::string::npos);

    m_log.Clear();
    // Dumped twice because a dump must not use up the records: the second run has to print the
    // same four lines, count included.
    Monitor().DumpTimeOutRec();
    Monitor().DumpTimeOutRec();
    std::vector<std::string> once = {
        "DumpTimeOutRec<578>: [CBA]Start Dump Kernel TIMEOUT Record:", "DumpTimeOutRec<580>: [CBA]" + first,
        "DumpTimeOutRec<580>: [CBA]" + second, "DumpTimeOutRec<582>: [CBA]Kernel Timeout Record Count: 2"};
    std::vector<std::string> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(MonitorLines(), twice);
    EXPECT_EQ(m_log.Matching("DumpTimeOutRec<580>").at(0).level, LOG_ERROR);
}

TEST_F(MonitorChecksTest, TimeoutTextTooLongForItsBufferIsNotRecorded)
{
    // The long requestor becomes part of the time-out text and makes it overflow.
    auto buffer = MakeBuffer(std::string(200, 'r'), 8192);
    Monitor().AddMonitorCameraBuffer(*buffer, *buffer, *buffer);
    // The request is over the limit, yet the status is that of the failed formatting and not the
    // time-out, and no cut-off text is kept.
    EXPECT_EQ(Monitor().CheckTime("MapApva", 30000001, *buffer), ERR_CAMERA_BUFFER_INVALID_OPERATION);
    EXPECT_TRUE(Monitor().GetTimeoutRecords().empty());
    EXPECT_TRUE(m_log.Contains("CheckTime<561>: [CBA]snprintf_s ERROR(-1)!"));
}

TEST_F(MonitorChecksTest, MissingBoardFileIsANormalBoardAndIsTriedAgain)
{
    IN_FRESH_PROCESS();
    EXPECT_FALSE(Monitor().IsFPGA());
    EXPECT_EQ(MonitorLines(), std::vector<std::string>{"IsFPGA<653>: failed to Open hal,boardname"});
    // The failed read above must not be kept as the answer, or this name would never be seen. The
    // newline shows that the match need not reach the end of the file.
    WriteBoardName("evb-fpga\n");
    EXPECT_TRUE(Monitor().IsFPGA());
}

TEST_F(MonitorChecksTest, BoardCheckIsReadOnce)
{
    IN_FRESH_PROCESS();
    WriteBoardName("evb-asic");
    EXPECT_FALSE(Monitor().IsFPGA());
    // A name that could be read settles the answer for the process, even when that answer is no,
    // so the new text has no effect.
    WriteBoardName("evb-fpga");
    EXPECT_FALSE(Monitor().IsFPGA());
    EXPECT_TRUE(m_log.Lines().empty());
}

TEST_F(MonitorChecksTest, BoardNameIsMatchedInLowerCaseOnly)
{
    IN_FRESH_PROCESS();
    // A name in capitals is taken for a normal board, and with it goes the shorter time limit.
    WriteBoardName("EVB-FPGA");
    EXPECT_FALSE(Monitor().IsFPGA());
}

TEST_F(MonitorChecksTest, MemoryRecordMeasuresGrowthBetweenStartAndStop)
{
    IN_FRESH_PROCESS();
    // Memory in use before the start mark must not count as growth: the marks are 1024Kb and
    // 5120Kb, and the result is their difference, 4096Kb or 4194304 bytes.
    Monitor().AddMonitorIspAllocMem(20, 1024 * 1024);
    m_log.Clear();
    EXPECT_EQ(Monitor().GetMemoryRecord(0), 0u);
    Monitor().StartMemoryRecord(0);
    // Both types are open at once and keep separate marks. Type 0 stops after the 4 MB were added,
    // type 1 after everything was freed.
    Monitor().StartMemoryRecord(1);
    Monitor().AddMonitorIspAllocMem(21, 4 * 1024 * 1024);
    // The growth is worked out at the stop, so the 4 MB just added do not show yet.
    EXPECT_EQ(Monitor().GetMemoryRecord(0), 0u);
    Monitor().StopMemoryRecord(0);
    EXPECT_EQ(Monitor().GetMemoryRecord(0), 4194304u);

    Monitor().DelMonitorIspAlloc(21);
    Monitor().DelMonitorIspAlloc(20);
    Monitor().StopMemoryRecord(1);
    EXPECT_EQ(Monitor().GetMemoryRecord(1), 0u);  // shrank: no growth
    EXPECT_EQ(Monitor().GetMemoryRecord(0), 4194304u);

    // The lines follow the calls: start 0, start 1, stop 0, stop 1. Indices 2 and 3 are therefore
    // the two stops.
    auto lines = m_log.Matching("MemoryRecord<");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[0].text.find("StartMemoryRecord<618>: [CBA]type:0, start mem:1024Kb"), std::string::npos);
    EXPECT_NE(lines[2].text.find("StopMemoryRecord<628>: [CBA]type:0, stop mem:5120Kb"), std::string::npos);
    EXPECT_NE(lines[3].text.find("StopMemoryRecord<628>: [CBA]type:1, stop mem:0Kb"), std::string::npos);
}

TEST_F(MonitorChecksTest, UnknownMemoryRecordTypeIsIgnored)
{
    Monitor().AddMonitorIspAllocMem(20, 4096);
    m_log.Clear();
    // The other tests use types 0 and 1. Type 2 must be passed over without a log line and read as
    // 0.
    Monitor().StartMemoryRecord(2);
    Monitor().StopMemoryRecord(2);
    EXPECT_EQ(Monitor().GetMemoryRecord(2), 0u);
    EXPECT_TRUE(m_log.Lines().empty());
    // The total is shared by the whole process, so the 4096 bytes are taken back.
    Monitor().DelMonitorIspAlloc(20);
}

}  // namespace
}  // namespace CambufTest
