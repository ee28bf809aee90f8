/*
 * Compares the monitor's dumps with the exact text they should log. The tests register buffers,
 * handles or pool memory, clear the log, run a dump and check its lines in order, from headers
 * through rows to the closing count. Addresses are masked the way the dump prints them, and ages
 * are either pinned with a fake clock or worked out from the record. Buffers must stay alive until
 * the dump, because destroying one normally removes its record.
 */
#include <cstdio>

#include <gtest/gtest.h>

#include "data_table_monitor_host.h"
#include "fake_camera_buffer.h"
#include "fake_clock.h"
#include "fresh_process.h"
#include "monitor_fixture.h"

namespace CambufTest {
namespace {

using HalCamera::Buffer;

class MonitorDumpTest : public MonitorTest {
protected:
    std::unique_ptr<Buffer> AddOwn(const std::string& requestor, uint64_t size, uint32_t format)
    {
        // The format is set before registration, since the record takes its values at that moment.
        // The caller has to hold on to the returned buffer for as long as the record is needed.
        auto buffer = MakeBuffer(requestor, size);
        buffer->format = format;
        Monitor().AddMonitorCameraBuffer(*buffer, *buffer, *buffer);
        return buffer;
    }

    // Dumps show the low 24 bits of an address, so 0x7f12345678 becomes 0x345678. The format
    // carries the column width: with "%#10lx" two blanks go in front of those eight characters.
    static std::string Masked(const void* address, const char* format)
    {
        char text[32];
        snprintf(text, sizeof(text), format,
                 static_cast<unsigned long>(reinterpret_cast<uintptr_t>(address) & 0xFFFFFF));
        return text;
    }

    // Makes one text out of the lines, so that GoogleTest can show a mismatch as a line by line
    // difference.
    static std::string Joined(const std::vector<std::string>& lines)
    {
        std::string text;
        for (const std::string& line : lines) {
            text += "\n" + line;
        }
        return text;
    }

    // Section headers and data-table lines, in the order they were logged.
    std::vector<std::string> Sections() const
    {
        std::vector<std::string> sections;
        for (const auto& line : m_log.Lines()) {
            // Data table lines have a tag of their own and are kept whole. From the monitor only
            // lines containing "Start" count, which skips column titles, rows and totals, and they
            // lose the task id up to the first blank.
            if (line.tag == "DataTableMonitor") {
                sections.push_back(line.text);
            } else if (line.text.find("Start") != std::string::npos) {
                sections.push_back(line.text.substr(line.text.find(' ') + 1));
            }
        }
        return sections;
    }
};

TEST_F(MonitorDumpTest, MemoryDumpGroupsOwnBuffersBySizeFormatAndRequestor)
{
    auto previewA = AddOwn("Preview", 8192, 35);
    auto previewB = AddOwn("Preview", 8192, 35);
    auto video = AddOwn("Video", 4096, 1);
    auto parent = std::make_shared<FakeCameraBuffer>();
    // The split matches the two preview buffers in size, format and requestor. Only its source
    // type keeps it out of their group, so the count has to stay at 2.
    auto split = MakeBuffer("Preview", 8192);
    split->format = 35;
    split->m_parent = parent;
    Monitor().AddMonitorSplitCameraBuffer(*split, *split, *split);
    Monitor().AddMonitorIspAllocMem(12, 1024 * 1024);
    m_log.Clear();

    Monitor().DumpMemInfoLog();
    // Rows are ordered by size, not by registration: Video with 4Kb comes before Preview with 8Kb.
    // The total holds just the 1024Kb of pool memory, as no buffer here has reported a CPU
    // mapping.
    EXPECT_EQ(MonitorLines(), (std::vector<std::string>{
                                  "DumpMemInfoLog<459>: [CBA]Start dump allocated buffers:",
                                  "DumpMemInfoLog<460>: [CBA]| count |     size     | fmt | requestor",
                                  "DumpMemInfoLog<475>: [CBA]|     1 |         4Kb  |   1 | Video",
                                  "DumpMemInfoLog<475>: [CBA]|     2 |         8Kb  |  35 | Preview",
                                  "DumpIspKernelMemInfoLog<485>: [CBA]Start dump allocated ispKernel buffers:",
                                  "DumpIspKernelMemInfoLog<486>: [CBA]|     size     | requestor",
                                  "DumpIspKernelMemInfoLog<489>: [CBA]|1024Kb | InitShareMemoryPool_12",
                                  "DumpMemInfoLog<479>: [CBA]Total allocated (estimate): 1024Kb",
                              }));
    Monitor().DelMonitorIspAlloc(12);
}

TEST_F(MonitorDumpTest, BufferDumpShowsEachRecordWithItsTimings)
{
    auto buffer = AddOwn("Preview", 16384, 35);
    // Three different times, so that a value printed in the wrong column shows up.
    EXPECT_EQ(Monitor().CheckTime("AllocFd", 120, *buffer), HalCamera::OK);
    EXPECT_EQ(Monitor().CheckTime("MapApva", 34, *buffer), HalCamera::OK);
    EXPECT_EQ(Monitor().CheckTime("MapIova", 5, *buffer), HalCamera::OK);
    m_log.Clear();

    Monitor().DumpCameraBufferLog();
    // Fetched after the dump, because the dump stamps dumpTime into the record. Working out the
    // age from the two stored times gives the printed number even if a second passes while the
    // test runs.
    auto record = Monitor().FindBufferRecord(*buffer);
    ASSERT_NE(record->dumpTime, 0);
    char row[256];
    snprintf(row, sizeof(row),
             "DumpCameraBufferLog<509>: [CBA]|        16Kb  |  0 | %5us |       120us  |        34us  |         5us  | "
             "OwnBuf           | %s |Preview",
             static_cast<unsigned>(record->dumpTime - record->createTime), Masked(buffer.get(), "%#10lx").c_str());
    EXPECT_EQ(MonitorLines(),
              (std::vector<std::string>{
                  "DumpCameraBufferLog<497>: [CBA]Start dump Camera buffer:",
                  "DumpCameraBufferLog<499>: [CBA]|     size     |leak|exitTime|elapsedAllocFd|elapsedMapApva|"
                  "elapsedMapIova| sourceBufferType |   buffer   |requestor",
                  row,
                  "DumpCameraBufferLog<512>: [CBA]Total used cameraHnd num: 1",
              }));
}

TEST_F(MonitorDumpTest, HandleDumpShowsLowAddressBits)
{
    auto source = std::make_shared<FakeCameraBuffer>();
    class Handle : public HalCamera::IBufferHandle {
    } handle;
    Monitor().AddMonitorGrallocHandle(handle, source, "Hnd");
    Monitor().DumpGrallocHndLog();
    auto lines = MonitorLines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "DumpGrallocHndLog<519>: [CBA]Start dump Gralloc handle:");
    EXPECT_EQ(lines[1],
              "DumpGrallocHndLog<520>: [CBA]    handle | srcCameraBuffer | exitTime | sourceHandleType | "
              "requestor");
    std::string prefix =
        "DumpGrallocHndLog<525>: [CBA] " + Masked(&handle, "%#9lx") + " | " + Masked(source.get(), "%#15lx") + " | ";
    std::string suffix = "s | CloneCameraBuf   | Hnd";
    // The real clock is in use here, and a second may turn over between the registration and the
    // dump, so an age of 0 or 1 is accepted.
    EXPECT_TRUE(lines[2] == prefix + "      0" + suffix || lines[2] == prefix + "      1" + suffix) << lines[2];
    EXPECT_EQ(lines[3], "DumpGrallocHndLog<528>: [CBA]Total used grallocHnd num: 1");
    Monitor().DelMonitorGrallocHandle(handle, "Hnd");
}

// A buffer that died holding its descriptor and CPU mapping stays in both
// dumps, marked in the leak column, and its mapping stays in the total.
TEST_F(MonitorDumpTest, LeakedOwnBufferStaysInTheDumpsMarkedAsLeak)
{
    // The leaked record stays for the rest of the process and would turn up in the dumps of later
    // tests.
    IN_FRESH_PROCESS();
    m_checkRecordsLeft = false;
    {
        FakeClock clock;
        // A fixed time makes the age column exactly 0s.
        clock.SetWallClock(1000, 0);
        auto buffer = AddOwn("Leaky", 8192, 35);
        buffer->m_sharedFd = 9;
        // The buffer is its own allocation, so reporting the CPU mapping adds its 8192 bytes to
        // the total. This is the 8Kb expected below.
        buffer->m_state = HalCamera::BUF_STATE_OWN_ALLOC | HalCamera::BUF_STATE_HEAP_FD | HalCamera::BUF_STATE_APVA;
        Monitor().AddMonitorFd(*buffer);
        Monitor().AddMonitorApva(*buffer);
        // Taken now, since the pointer is gone after the reset while the dump goes on showing the
        // address.
        const std::string address = Masked(buffer.get(), "%#10lx");
        // Neither the descriptor nor the mapping has been released, which turns the record into a
        // leak instead of removing it.
        buffer.reset();
        m_log.Clear();

        Monitor().DumpMemInfoLog();
        Monitor().DumpCameraBufferLog();
        const std::vector<std::string> expected = {
            "DumpMemInfoLog<459>: [CBA]Start dump allocated buffers:",
            "DumpMemInfoLog<460>: [CBA]| count |     size     | fmt | requestor",
            "DumpMemInfoLog<475>: [CBA]|     1 |         8Kb  |  35 | Leaky",
            "DumpIspKernelMemInfoLog<485>: [CBA]Start dump allocated ispKernel buffers:",
            "DumpIspKernelMemInfoLog<486>: [CBA]|     size     | requestor",
            "DumpMemInfoLog<479>: [CBA]Total allocated (estimate): 8Kb",
            "DumpCameraBufferLog<497>: [CBA]Start dump Camera buffer:",
            "DumpCameraBufferLog<499>: [CBA]|     size     |leak|exitTime|elapsedAllocFd|elapsedMapApva|"
            "elapsedMapIova| sourceBufferType |   buffer   |requestor",
            "DumpCameraBufferLog<509>: [CBA]|         8Kb  |  1 |     0s |         0us  |         0us  |         0us  "
            "| "
            "OwnBuf           | " +
                address + " |Leaky",
            "DumpCameraBufferLog<512>: [CBA]Total used cameraHnd num: 1",
        };
        EXPECT_EQ(Joined(MonitorLines()), Joined(expected));
    }
}

// The age column counts from the record's creation; a wall clock set back in
// between shows 0 rather than a wrapped count.
TEST_F(MonitorDumpTest, RecordAgeFollowsTheWallClockAndNeverGoesNegative)
{
    struct AgeCase {
        int64_t dumpSeconds;
        const char* bufferAge;  // as the columns print it
        const char* handleAge;
    };
    // Records are made at second 1000. A dump at 1075 shows 75, one at 1000 shows 0, and one at
    // 400 would be 600 s before the creation and shows 0 as well. The number is padded to five
    // places in the buffer column and to seven in the handle column.
    const AgeCase cases[] = {
        {1075, "   75s", "     75s"},
        {1000, "    0s", "      0s"},
        {400, "    0s", "      0s"},
    };
    FakeClock clock;
    auto source = std::make_shared<FakeCameraBuffer>();
    class Handle : public HalCamera::IBufferHandle {
    } handle;
    for (const AgeCase& c : cases) {
        SCOPED_TRACE(c.dumpSeconds);
        // Back to the creation time, as the previous pass left the clock at its dump time.
        clock.SetWallClock(1000, 0);
        auto buffer = AddOwn("Aged", 4096, 1);
        Monitor().AddMonitorGrallocHandle(handle, source, "Hnd");
        clock.SetWallClock(c.dumpSeconds, 0);
        m_log.Clear();
        Monitor().DumpCameraBufferLog();
        Monitor().DumpGrallocHndLog();
        EXPECT_TRUE(m_log.Contains(std::string("|  0 | ") + c.bufferAge + " |")) << MonitorLines().at(2);
        EXPECT_TRUE(m_log.Contains(std::string(" | ") + c.handleAge + " | CloneCameraBuf")) << MonitorLines().at(6);
        // The next pass registers the same handle object again, so its entry has to go first.
        Monitor().DelMonitorGrallocHandle(handle, "Hnd");
    }
}

TEST_F(MonitorDumpTest, TimeoutDumpWithoutRecordsPrintsHeaderAndZeroCount)
{
    Monitor().DumpTimeOutRec();
    EXPECT_EQ(MonitorLines(), (std::vector<std::string>{
                                  "DumpTimeOutRec<578>: [CBA]Start Dump Kernel TIMEOUT Record:",
                                  "DumpTimeOutRec<582>: [CBA]Kernel Timeout Record Count: 0",
                              }));
}

TEST_F(MonitorDumpTest, FullDumpRunsEverySectionInOrder)
{
    Monitor().DumpMonitorLog();
    EXPECT_EQ(DataTableMonitorHost::DumpCount(), 1u);
    // The data table is dumped by another component, between the pool memory and the buffer rows.
    // Its line comes through under a different tag, and the shared log still shows its place in
    // the order.
    EXPECT_EQ(Sections(), (std::vector<std::string>{
                              "DumpMemInfoLog<459>: [CBA]Start dump allocated buffers:",
                              "DumpIspKernelMemInfoLog<485>: [CBA]Start dump allocated ispKernel buffers:",
                              DataTableMonitorHost::DUMP_LINE,
                              "DumpCameraBufferLog<497>: [CBA]Start dump Camera buffer:",
                              "DumpGrallocHndLog<519>: [CBA]Start dump Gralloc handle:",
                              "DumpTimeOutRec<578>: [CBA]Start Dump Kernel TIMEOUT Record:",
                          }));
}

TEST_F(MonitorDumpTest, SimplifiedDumpIsTheMemoryDumpAndTheDataTable)
{
    // The parts for single buffers, handles and time-outs are left out.
    Monitor().DumpMonitorSimplifyLog();
    EXPECT_EQ(Sections(), (std::vector<std::string>{
                              "DumpMemInfoLog<459>: [CBA]Start dump allocated buffers:",
                              "DumpIspKernelMemInfoLog<485>: [CBA]Start dump allocated ispKernel buffers:",
                              DataTableMonitorHost::DUMP_LINE,
                          }));
}

}  // namespace
}  // namespace CambufTest
