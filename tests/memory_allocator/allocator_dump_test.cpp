/*
 * Checks when a memory pool writes its state and allocation bitmap to a file, what that file
 * holds, and how its name is formed from pool size and time. WallClock replaces the system clocks
 * through syscall hooks, which makes file names predictable and lets a test step over the
 * five-second limit without waiting. The wall clock feeds the name and the steady clock feeds the
 * limit, so a test that expects a second file moves both. The parameter that permits files is
 * remembered per process, so tests that set it or rely on a first read run in a fresh process.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "allocator_test_util.h"
#include "camera_buffer_status.h"
#include "case_name.h"
#include "fresh_process.h"
#include "log/osa.h"
#include "parameter_store.h"
#include "platform_fixture.h"

using CambufTest::KIB;
using CambufTest::MIB;
using HalCamera::ALLOC_ALGO_FIRST_FIT;
using HalCamera::DynamicFitMemoryAllocator;

namespace {

// 2026-12-21 11:45:02.004211 UTC
constexpr int64_t WALL_SECONDS = 1797853502;
// Appears in file names padded to six digits, as 004211.
constexpr int64_t WALL_MICROS = 4211;

// The wall clock the allocator reads, in UTC, and its steady clock.
class WallClock {
public:
    // Time text is made in local time, so the zone is fixed to UTC to give the same names on any
    // machine. The hooks are installed by address, so this object has to stay alive until the
    // destructor removes them.
    WallClock()
    {
        setenv("TZ", "UTC", 1);
        tzset();
        m_hooks.gettimeofday = &WallClock::GetTimeOfDay;
        m_hooks.clockGettime = &WallClock::ClockGettime;
        HalCamera::Os::InstallSyscallHooks(&m_hooks);
    }
    ~WallClock() { HalCamera::Os::InstallSyscallHooks(nullptr); }
    // A copy would remove the hooks in its destructor while the first object still relies on them.
    WallClock(const WallClock&) = delete;
    WallClock& operator=(const WallClock&) = delete;

    // Changes only the wall clock. Leaving out the last argument also ends an earlier simulated
    // failure.
    static void Set(int64_t seconds, int64_t micros, bool fails = false)
    {
        s_seconds = seconds;
        s_micros = micros;
        s_fails = fails;
    }

    // Moves the steady clock forward from where it stands. SetUp does not reset it, so tests use
    // steps and not absolute values.
    static void AdvanceSteadySeconds(int64_t seconds) { s_steadyNs += seconds * 1000000000LL; }

private:
    // Answers for whichever clock is asked and splits the nanosecond count, so 5000000000 becomes
    // 5 s and 0 ns.
    static int ClockGettime(clockid_t, timespec* ts)
    {
        ts->tv_sec = static_cast<time_t>(s_steadyNs.load() / 1000000000LL);
        ts->tv_nsec = static_cast<long>(s_steadyNs.load() % 1000000000LL);
        return 0;
    }

    static int GetTimeOfDay(timeval* tv)
    {
        if (s_fails) {
            return -1;
        }
        tv->tv_sec = static_cast<time_t>(s_seconds.load());
        tv->tv_usec = static_cast<suseconds_t>(s_micros.load());
        return 0;
    }

    // Static because the hooks are plain functions that get no object to work on. The values
    // therefore outlive a fixture, and SetUp has to restore the wall clock.
    static inline std::atomic<int64_t> s_seconds{WALL_SECONDS};
    static inline std::atomic<int64_t> s_micros{WALL_MICROS};
    static inline std::atomic<bool> s_fails{false};
    static inline std::atomic<int64_t> s_steadyNs{1000000000LL};
    HalCamera::Os::SyscallHooks m_hooks{};
};

class AllocatorDumpTest : public CambufTest::PlatformFixture {
protected:
    void SetUp() override
    {
        PlatformFixture::SetUp();
        WallClock::Set(WALL_SECONDS, WALL_MICROS);
    }

    // The order of the names is unspecified, so callers use only the count. The directory must
    // exist, because the iterator throws otherwise.
    std::vector<std::string> DumpFiles() const
    {
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(DeviceFile("/data/vendor/camera"))) {
            files.push_back(entry.path().filename().string());
        }
        return files;
    }

    // A file that does not open gives no lines. An empty last element means the file ends with a
    // blank line, not merely with a newline.
    std::vector<std::string> ReadLines(const std::string& devicePath) const
    {
        std::ifstream file(DeviceFile(devicePath), std::ios::binary);
        std::vector<std::string> lines;
        std::string line;
        while (std::getline(file, line)) {
            lines.push_back(line);
        }
        return lines;
    }

    WallClock m_clock;
};

std::string Repeat(const std::string& text, size_t count)
{
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        out += text;
    }
    return out;
}

TEST_F(AllocatorDumpTest, ExhaustionWritesTheStateAndTheBitmapToAFile)
{
    DynamicFitMemoryAllocator allocator(ALLOC_ALGO_FIRST_FIT);
    // 400 units of 4 KiB are 1638400 bytes, the 0x190000 of the dump and the number in the file
    // name. The last bit is 399, or 0x18f.
    ASSERT_EQ(allocator.InitMemoryInfo(400 * 4 * KIB, 4 * KIB), HalCamera::OK);
    ASSERT_EQ(allocator.Alloc(200 * 4 * KIB), 0u);
    ASSERT_EQ(allocator.Alloc(200 * 4 * KIB), 200 * 4 * KIB);
    m_log.Clear();
    EXPECT_EQ(allocator.Alloc(4 * KIB), ULONG_MAX);
    EXPECT_TRUE(m_log.Contains("Alloc<67>: run out of memory startBit[0x191] endBit[0x18f]"));

    const std::string name = "/data/vendor/camera/mempool_1638400_20261221_114502_004211.txt";
    EXPECT_TRUE(m_log.Contains("DumpStrToFile<246>: dump file:" + DeviceFile(name) + " success."));
    // 400 bits need seven 64-bit words. Six full ones hold 384 bits and fill a line, and the
    // remaining 16 bits go on the next line, cut to the bits that exist.
    const std::vector<std::string> expected = {
        "m_allocAlgoType[0x0] m_size[0x190000] m_availableSize[0x0] m_minAllocOrder[0xc] m_endBit[0x18f]",
        "BitMapInfo: (elemSize[64], perLine[6], bitMapSize[7]",
        "Word [000 - 005]:\t" + Repeat(std::string(64, '1') + " ", 6),
        "Word [006 - 006]:\t" + std::string(16, '1') + " ",
        "",
    };
    EXPECT_EQ(ReadLines(name), expected);
}

TEST_F(AllocatorDumpTest, ASeventyBitPoolShowsTwoWordsOnOneLineAndCutsTheLast)
{
    DynamicFitMemoryAllocator allocator(ALLOC_ALGO_FIRST_FIT);
    ASSERT_EQ(allocator.InitMemoryInfo(70 * MIB, 1 * MIB), HalCamera::OK);
    ASSERT_EQ(allocator.Alloc(66 * MIB), 0u);
    allocator.DumpMemoryAllocInfo(true);
    const std::vector<std::string> lines = ReadLines("/data/vendor/camera/mempool_73400320_20261221_114502_004211.txt");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], "BitMapInfo: (elemSize[64], perLine[6], bitMapSize[2]");
    // Bits are printed lowest first. The 66 allocated units fill word 0 and bits 64 and 65, so the
    // last word shows two ones and four zeros for its six valid bits.
    EXPECT_EQ(lines[2], "Word [000 - 001]:\t" + std::string(64, '1') + " 110000 ");
}

TEST_F(AllocatorDumpTest, NoFileWithoutARequestOrWithNothingAllocated)
{
    DynamicFitMemoryAllocator allocator(ALLOC_ALGO_FIRST_FIT);
    ASSERT_EQ(allocator.InitMemoryInfo(64 * MIB, 1 * MIB), HalCamera::OK);
    // The first dump asks for a file while nothing is allocated, the second has an allocation but
    // asks for none. Either condition alone must keep the file away.
    allocator.DumpMemoryAllocInfo(true);
    ASSERT_EQ(allocator.Alloc(1 * MIB), 0u);
    allocator.DumpMemoryAllocInfo(false);
    EXPECT_TRUE(DumpFiles().empty());
    EXPECT_EQ(m_log.Count("DumpMemoryAllocInfo<217>"), 3u);
}

TEST_F(AllocatorDumpTest, AMissingDumpDirectoryIsOnlyLogged)
{
    // Removed after SetUp, so opening the file fails. The failure must show as one error line that
    // names the full path.
    std::filesystem::remove_all(DeviceFile("/data/vendor/camera"));
    DynamicFitMemoryAllocator allocator(ALLOC_ALGO_FIRST_FIT);
    ASSERT_EQ(allocator.InitMemoryInfo(64 * MIB, 1 * MIB), HalCamera::OK);
    ASSERT_EQ(allocator.Alloc(1 * MIB), 0u);
    allocator.DumpMemoryAllocInfo(true);
    const std::string path = DeviceFile("/data/vendor/camera/mempool_67108864_20261221_114502_004211.txt");
    const auto lines = m_log.Matching("DumpStrToFile<242>: open file:" + path + " failed.");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, LOG_ERROR);
}

// A raw parameter value and whether a bitmap file may be written under it.
struct UserTypeCase {
    const char* name;
    const char* value;  // nullptr: unset
    bool fileWritten;
};

using CambufTest::operator<<;

class AllocatorUserTypeTest : public AllocatorDumpTest, public ::testing::WithParamInterface<UserTypeCase> {};

// The parameter is read once per process.
TEST_P(AllocatorUserTypeTest, CommercialBuildsKeepNoBitmapFile)
{
    IN_FRESH_PROCESS();
    const UserTypeCase& c = GetParam();
    // The unset case skips the call altogether, which differs from setting an empty value.
    if (c.value != nullptr) {
        ParameterHost::SetParameter("ro.logsystem.usertype", c.value);
    }
    DynamicFitMemoryAllocator allocator(ALLOC_ALGO_FIRST_FIT);
    ASSERT_EQ(allocator.InitMemoryInfo(64 * MIB, 1 * MIB), HalCamera::OK);
    ASSERT_EQ(allocator.Alloc(1 * MIB), 0u);
    allocator.DumpMemoryAllocInfo(true);
    EXPECT_EQ(DumpFiles().size(), c.fileWritten ? 1u : 0u);

    // Remembered: a later change of the parameter does not count.
    ParameterHost::SetParameter("ro.logsystem.usertype", c.fileWritten ? "1" : "0");
    // A new wall time gives the second file its own name, and five steady seconds lift the limit.
    // Without both, an unchanged count would not show that the first reading was remembered.
    WallClock::Set(WALL_SECONDS + 5, 0);
    WallClock::AdvanceSteadySeconds(5);
    allocator.DumpMemoryAllocInfo(true);
    EXPECT_EQ(DumpFiles().size(), c.fileWritten ? 2u : 0u);
}

// An exhausted pool fails every frame: every failure keeps its log lines,
// but the pool writes at most one bitmap file per five seconds.
TEST_F(AllocatorDumpTest, RepeatedExhaustionWritesOneBitmapFilePerFiveSeconds)
{
    IN_FRESH_PROCESS();  // the user type that allows bitmap files is read once
    DynamicFitMemoryAllocator allocator(ALLOC_ALGO_FIRST_FIT);
    ASSERT_EQ(allocator.InitMemoryInfo(4 * MIB, 1 * MIB), HalCamera::OK);
    ASSERT_EQ(allocator.Alloc(4 * MIB), 0u);
    m_log.Clear();
    for (int frame = 0; frame < 30; ++frame) {
        // A different microsecond per frame would give every file a new name, so a count of one
        // shows that the limit holds and not that files were overwritten.
        WallClock::Set(WALL_SECONDS, WALL_MICROS + frame);
        EXPECT_EQ(allocator.Alloc(1 * MIB), ULONG_MAX);
    }
    EXPECT_EQ(m_log.Matching("run out of memory").size(), 30u);
    EXPECT_EQ(m_log.Matching("DumpMemoryAllocInfo<217>").size(), 30u);
    EXPECT_EQ(DumpFiles().size(), 1u);

    // Four seconds after the first file is still too early. The one-second step below reaches
    // exactly five, which is already enough for the next file.
    WallClock::AdvanceSteadySeconds(4);
    WallClock::Set(WALL_SECONDS + 4, 0);
    EXPECT_EQ(allocator.Alloc(1 * MIB), ULONG_MAX);
    EXPECT_EQ(DumpFiles().size(), 1u);
    WallClock::AdvanceSteadySeconds(1);
    WallClock::Set(WALL_SECONDS + 5, 0);
    EXPECT_EQ(allocator.Alloc(1 * MIB), ULONG_MAX);
    EXPECT_EQ(DumpFiles().size(), 2u);
    EXPECT_EQ(allocator.Free(0, 4 * MIB), HalCamera::OK);
}

TEST_F(AllocatorDumpTest, AFailingParameterServiceCountsAsAnOrdinaryBuild)
{
    IN_FRESH_PROCESS();
    // A read that fails must act like an unset parameter, so the file is written.
    ParameterHost::FailParameter("ro.logsystem.usertype");
    DynamicFitMemoryAllocator allocator(ALLOC_ALGO_FIRST_FIT);
    ASSERT_EQ(allocator.InitMemoryInfo(64 * MIB, 1 * MIB), HalCamera::OK);
    ASSERT_EQ(allocator.Alloc(1 * MIB), 0u);
    allocator.DumpMemoryAllocInfo(true);
    EXPECT_EQ(DumpFiles().size(), 1u);
}

// Values 1 and 6 suppress the file, also when written as hex 0x6 or octal 01. Text that is not a
// number as a whole, such as 6abc, counts as an ordinary build. 4294967302 is 2^32 + 6 and would
// turn into 6 if cut to 32 bits, so that row shows that it is rejected instead.
INSTANTIATE_TEST_SUITE_P(Values, AllocatorUserTypeTest,
                         ::testing::Values(UserTypeCase{"Unset", nullptr, true}, UserTypeCase{"Empty", "", true},
                                           UserTypeCase{"Zero", "0", true}, UserTypeCase{"Beta", "3", true},
                                           UserTypeCase{"Commercial", "1", false}, UserTypeCase{"Oversea", "6", false},
                                           UserTypeCase{"Hex", "0x6", false}, UserTypeCase{"Octal", "01", false},
                                           UserTypeCase{"NotANumber", "abc", true},
                                           UserTypeCase{"TrailingText", "6abc", true},
                                           UserTypeCase{"BeyondInt32", "4294967302", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AllocatorDumpTest, TimeTextIsLocalTimeWithMicroseconds)
{
    DynamicFitMemoryAllocator allocator(ALLOC_ALGO_FIRST_FIT);
    EXPECT_EQ(allocator.GetCurrentTimeStr(), "20261221_114502_004211");

    struct Case {
        int64_t seconds;
        int64_t micros;
        bool clockFails;
        const char* message;
    };
    // One row per step that can fail: reading the clock, converting to calendar time, and
    // printing. LONG_MAX microseconds gives far more digits than the usual six and makes the
    // printing fail.
    const Case failures[] = {
        {WALL_SECONDS, WALL_MICROS, true, "GetCurrentTimeStr<255>: Get time failed"},
        {INT64_MAX / 2, 0, false, "GetCurrentTimeStr<266>: Get time str failed"},  // year beyond int
        {WALL_SECONDS, LONG_MAX, false, "GetCurrentTimeStr<273>: Printf error(-1)"},
    };
    for (const Case& c : failures) {
        SCOPED_TRACE(c.message);
        m_log.Clear();
        WallClock::Set(c.seconds, c.micros, c.clockFails);
        // Whichever step fails, the caller gets an empty string and exactly one error line.
        EXPECT_EQ(allocator.GetCurrentTimeStr(), "");
        const auto lines = m_log.Matching(c.message);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, LOG_ERROR);
    }
}

}  // namespace
