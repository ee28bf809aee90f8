// The device's view of a DMA-buf when the device is not coherent with the
// CPU's caches: which events move bytes between the views, by 64-byte lines,
// and the stale accesses the simulator counts.
#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "case_name.h"
#include "device_client.h"
#include "memory/cache_line.h"

namespace DevSimTest {
namespace {

using DevSim::Coherence;
using namespace DevSim::Abi;
namespace CacheLine = HalCamera::CacheLine;

constexpr uint64_t kLine = 64;
// Four pages, 16384 bytes, so the buffer has 256 lines, numbered 0 to 255.
constexpr uint64_t kSize = 4 * 4096;

// A buffer made in the device's coherence, mapped for the CPU through the seam.
class CoherenceTest : public SimTest {
protected:
    // The mode is set before the buffer is made, because a buffer made under kFull gets no device
    // view and the tests below need one.
    void SetUp() override
    {
        SimTest::SetUp();
        m_sim.SetCoherence(Coherence::kNone);
        m_buffer = NewBuffer(kSize);
        void* map = Osa::Mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_SHARED, m_buffer.Get(), 0);
        ASSERT_NE(map, MAP_FAILED);
        m_cpu = static_cast<uint8_t*>(map);
    }

    void TearDown() override
    {
        // gtest runs TearDown even after a fatal failure in SetUp, so m_cpu is still null here
        // when the mapping failed.
        if (m_cpu != nullptr) {
            Osa::Munmap(m_cpu, kSize);
        }
        m_sim.SetCoherence(Coherence::kFull);
    }

    // Maintains a range through the driver's ioctl. The offset counts from the descriptor's first
    // byte, which is where m_cpu is mapped, and the result is the request's own, 0 on success.
    int RangeSync(uint32_t direction, uint64_t offset, uint64_t length)
    {
        CamBufRecord record = Record(kSyncLocalCache, m_buffer.Get());
        record.word16 = direction;
        record.quad24 = reinterpret_cast<uintptr_t>(m_cpu);  // the descriptor's first byte
        record.quad32 = offset;
        record.quad40 = length;
        return CamRequest(m_cam.fd.Get(), &record);
    }

    // The user-space line loop over [offset, offset + length) of the CPU mapping.
    void LineLoop(bool invalidates, uint64_t offset, uint64_t length)
    {
        CacheLine::Span span;
        // LinesOf has to accept a length of zero as well, since the Empty range case comes through
        // here.
        ASSERT_TRUE(CacheLine::LinesOf(reinterpret_cast<uintptr_t>(m_cpu + offset), length, span));
        const CacheLine::Ops* ops = CacheLine::UserSpaceOps();
        ASSERT_NE(ops, nullptr);
        // User space has no plain invalidate in this loop: the invalidating walk cleans too, so it
        // writes the CPU's dirty lines back, where the driver's kSyncInvalidate drops them.
        CacheLine::Walk(span, invalidates ? ops->cleanInvalidate : ops->clean, ops->barrier);
    }

    std::vector<uint8_t> Device(uint64_t offset, uint64_t length)
    {
        return m_sim.DeviceRead(m_buffer.Get(), offset, length);
    }

    Fd m_buffer;
    uint8_t* m_cpu = nullptr;
};

std::vector<uint8_t> Bytes(uint64_t length, uint8_t value)
{
    return std::vector<uint8_t>(length, value);
}

// Three dirty lines give three stale reads, and the device sees the zeros it had. Ending the write
// access cleans them. The second read then returns 0xAB, and the counter stays at 3 because it is
// cumulative: a clean does not reset it.
TEST_F(CoherenceTest, WithoutACleanTheDeviceReadsWhatItHadAndEachStaleLineIsCounted)
{
    std::memset(m_cpu, 0xAB, 3 * kLine);

    EXPECT_EQ(Device(0, 3 * kLine), Bytes(3 * kLine, 0)) << "the CPU's bytes are still in its cache";
    EXPECT_EQ(m_sim.StaleDeviceReads(m_buffer.Get()), 3U);
    EXPECT_EQ(m_sim.CoherenceOf(m_buffer.Get()).cpuDirtyLines, 3U);

    ASSERT_EQ(BufSync(m_buffer.Get(), DMA_BUF_SYNC_END | DMA_BUF_SYNC_WRITE), 0);
    EXPECT_EQ(Device(0, 3 * kLine), Bytes(3 * kLine, 0xAB));
    EXPECT_EQ(m_sim.StaleDeviceReads(m_buffer.Get()), 3U) << "a clean read adds nothing";
    EXPECT_EQ(m_sim.CoherenceOf(m_buffer.Get()).cpuDirtyLines, 0U);
}

TEST_F(CoherenceTest, WithoutAnInvalidateTheCpuReadsTheOldFrame)
{
    std::memset(m_cpu, 0x11, kSize);
    ASSERT_EQ(BufSync(m_buffer.Get(), DMA_BUF_SYNC_END | DMA_BUF_SYNC_WRITE), 0);
    ASSERT_TRUE(m_sim.DeviceWrite(m_buffer.Get(), kLine, Bytes(2 * kLine, 0x22)));

    EXPECT_EQ(m_cpu[kLine], 0x11);
    EXPECT_EQ(m_sim.CpuRead(m_buffer.Get(), 0, 4 * kLine), Bytes(4 * kLine, 0x11));
    // The plain load through m_cpu above also saw an old byte but is not counted; a stale CPU read
    // is noticed only when it goes through CpuRead.
    EXPECT_EQ(m_sim.StaleCpuReads(m_buffer.Get()), 2U) << "only the lines the device wrote";

    ASSERT_EQ(BufSync(m_buffer.Get(), DMA_BUF_SYNC_START | DMA_BUF_SYNC_READ), 0);
    EXPECT_EQ(m_sim.CpuRead(m_buffer.Get(), kLine, 2 * kLine), Bytes(2 * kLine, 0x22));
    EXPECT_EQ(m_cpu[0], 0x11);
    EXPECT_EQ(m_sim.StaleCpuReads(m_buffer.Get()), 2U);
    EXPECT_EQ(m_sim.CoherenceOf(m_buffer.Get()).deviceWrittenLines, 0U);
}

TEST_F(CoherenceTest, StartOfAWriteOnlyAccessMovesNothing)
{
    ASSERT_TRUE(m_sim.DeviceWrite(m_buffer.Get(), 0, Bytes(kLine, 0x22)));
    std::memset(m_cpu + kLine, 0x33, kLine);

    ASSERT_EQ(BufSync(m_buffer.Get(), DMA_BUF_SYNC_START | DMA_BUF_SYNC_WRITE), 0);
    EXPECT_EQ(m_cpu[0], 0);
    EXPECT_EQ(Device(kLine, kLine), Bytes(kLine, 0));
}

// A range maintenance covers every line the range touches, no more.
struct RangeCase {
    const char* name;
    uint64_t offset;
    uint64_t length;
    // The expected lines are written out by hand, so the test does not repeat the rounding it
    // checks.
    uint64_t firstLine;
    uint64_t lineCount;
};

using CambufTest::operator<<;

const RangeCase kRangeCases[] = {
    {"OneByte", 70, 1, 1, 1},
    {"WholeLine", 64, 64, 1, 1},
    {"StraddlesTwoLines", 120, 16, 1, 2},
    {"PartialAtBothEnds", 10, 3 * 64, 0, 4},
    {"LastLine", kSize - 1, 1, kSize / 64 - 1, 1},
    {"Empty", 128, 0, 0, 0},
};

// The two ways to maintain a range: the driver's ioctl, or cache instructions issued line by line
// from user space. Both must cover the same lines.
enum class Path { kDriverRange, kLineLoop };

class CoherenceRangeTest : public CoherenceTest, public ::testing::WithParamInterface<std::tuple<Path, RangeCase>> {
protected:
    // The two paths differ on dirty lines when invalidating, but the invalidate test leaves the
    // CPU's view unwritten, so one expected result fits both.
    void Maintain(bool invalidate, const RangeCase& c)
    {
        if (std::get<0>(GetParam()) == Path::kDriverRange) {
            ASSERT_EQ(RangeSync(invalidate ? kSyncInvalidate : kSyncClean, c.offset, c.length), 0);
        } else {
            LineLoop(invalidate, c.offset, c.length);
        }
    }

    // Builds the whole buffer's expected bytes: the case's lines hold inside, the rest outside.
    // With a lineCount of 0 the memset changes nothing and the buffer is all outside.
    std::vector<uint8_t> Expected(uint8_t inside, uint8_t outside)
    {
        const RangeCase& c = std::get<1>(GetParam());
        std::vector<uint8_t> bytes(kSize, outside);
        std::memset(bytes.data() + c.firstLine * kLine, inside, c.lineCount * kLine);
        return bytes;
    }
};

// The CPU dirties every line and the whole buffer is compared, so a line cleaned beyond the range
// shows up just as a missed one does.
TEST_P(CoherenceRangeTest, CleanCopiesTheTouchedLinesToTheDevice)
{
    std::memset(m_cpu, 0x5A, kSize);
    Maintain(false, std::get<1>(GetParam()));
    EXPECT_EQ(Device(0, kSize), Expected(0x5A, 0));
}

// The mirror of the clean test: the device writes every line, and the CPU's mapping may show 0xC3
// only in the lines the range touches.
TEST_P(CoherenceRangeTest, InvalidateCopiesTheTouchedLinesToTheCpu)
{
    ASSERT_TRUE(m_sim.DeviceWrite(m_buffer.Get(), 0, Bytes(kSize, 0xC3)));
    Maintain(true, std::get<1>(GetParam()));
    EXPECT_EQ(std::vector<uint8_t>(m_cpu, m_cpu + kSize), Expected(0xC3, 0));
}

// The prefix keeps names unique, since each range case runs once per path: Driver_OneByte and
// LineLoop_OneByte.
std::string RangeCaseName(const ::testing::TestParamInfo<std::tuple<Path, RangeCase>>& info)
{
    return std::string(std::get<0>(info.param) == Path::kDriverRange ? "Driver_" : "LineLoop_") +
           std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Ranges, CoherenceRangeTest,
                         ::testing::Combine(::testing::Values(Path::kDriverRange, Path::kLineLoop),
                                            ::testing::ValuesIn(kRangeCases)),
                         RangeCaseName);

TEST_F(CoherenceTest, ACleanKeepsTheDevicesLineUnlessTheCpuRewroteIt)
{
    ASSERT_TRUE(m_sim.DeviceWrite(m_buffer.Get(), 0, Bytes(2 * kLine, 0x22)));
    std::memset(m_cpu + kLine, 0x33, kLine);

    ASSERT_EQ(BufSync(m_buffer.Get(), DMA_BUF_SYNC_END | DMA_BUF_SYNC_WRITE), 0);
    EXPECT_EQ(Device(0, kLine), Bytes(kLine, 0x22)) << "a line the CPU left alone has nothing to write back";
    EXPECT_EQ(Device(kLine, kLine), Bytes(kLine, 0x33));
    EXPECT_EQ(m_sim.CoherenceOf(m_buffer.Get()).deviceWrittenLines, 1U);
}

// The driver's invalidate replaces the CPU's line with the device's zeros without writing it back
// first, so the 0x44 bytes are gone and the line is no longer dirty.
TEST_F(CoherenceTest, AnInvalidateDropsWhatTheCpuWroteInItsLines)
{
    std::memset(m_cpu, 0x44, kLine);
    ASSERT_EQ(RangeSync(kSyncInvalidate, 0, kLine), 0);
    EXPECT_EQ(m_cpu[0], 0);
    EXPECT_EQ(m_sim.CoherenceOf(m_buffer.Get()).cpuDirtyLines, 0U);
}

// The opposite outcome to the driver's invalidate on the same dirty line: the write-back comes
// first, so the CPU then reloads its own 0x66.
TEST_F(CoherenceTest, TheLineLoopsCleanAndInvalidateKeepsTheCpusBytesForTheDevice)
{
    std::memset(m_cpu, 0x66, kLine);
    LineLoop(true, 0, kLine);
    EXPECT_EQ(m_cpu[0], 0x66);
    EXPECT_EQ(Device(0, kLine), Bytes(kLine, 0x66));
}

TEST_F(CoherenceTest, TheLineLoopFindsTheBufferThroughAMappingAtAnOffset)
{
    void* map = Osa::Mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, m_buffer.Get(), 2 * 4096);
    ASSERT_NE(map, MAP_FAILED);
    auto* second = static_cast<uint8_t*>(map);
    std::memset(second + kLine, 0x77, kLine);
    CacheLine::Span span;
    ASSERT_TRUE(CacheLine::LinesOf(reinterpret_cast<uintptr_t>(second + kLine), kLine, span));
    const CacheLine::Ops* ops = CacheLine::UserSpaceOps();
    CacheLine::Walk(span, ops->clean, ops->barrier);
    EXPECT_EQ(Device(2 * 4096 + kLine, kLine), Bytes(kLine, 0x77));
    EXPECT_EQ(Device(2 * 4096, kLine), Bytes(kLine, 0));
    Osa::Munmap(map, 4096);
}

// An access that passes the end is refused as a whole, not shortened: two bytes at kSize - 1
// overrun by one and the write fails, and a read of kSize + 1 bytes comes back empty.
TEST_F(CoherenceTest, OutsideTheBufferNothingIsReadOrWritten)
{
    EXPECT_FALSE(m_sim.DeviceWrite(m_buffer.Get(), kSize - 1, Bytes(2, 1)));
    EXPECT_TRUE(Device(kSize, 1).empty());
    EXPECT_TRUE(m_sim.CpuRead(m_buffer.Get(), 0, kSize + 1).empty());
    EXPECT_FALSE(m_sim.DeviceWrite(m_heap.fd.Get(), 0, Bytes(1, 1))) << "a heap node is no DMA-buf";
    EXPECT_FALSE(m_sim.CoherenceOf(m_heap.fd.Get()).modelled);
}

TEST_F(CoherenceTest, TheDumpReportsTheCountsOfAModelledBuffer)
{
    std::memset(m_cpu, 0x01, kLine);
    (void)Device(0, 2 * kLine);
    std::string dump = m_sim.Dump();
    EXPECT_NE(dump.find("coherence none"), std::string::npos) << dump;
    EXPECT_NE(dump.find("stale device reads 1 stale cpu reads 0 cpu-dirty lines 1"), std::string::npos) << dump;
}

// The buffer was made with a device view in SetUp. Once the mode is kFull, each side sees the
// other's bytes with no maintenance between, and nothing is counted as stale.
TEST_F(CoherenceTest, WithTheModeOffViewsPauseAndTheMemoryIsShared)
{
    m_sim.SetCoherence(Coherence::kFull);
    std::memset(m_cpu, 0x09, kLine);
    EXPECT_EQ(Device(0, kLine), Bytes(kLine, 0x09));
    ASSERT_TRUE(m_sim.DeviceWrite(m_buffer.Get(), kLine, Bytes(kLine, 0x0A)));
    EXPECT_EQ(m_cpu[kLine], 0x0A);
    EXPECT_EQ(m_sim.StaleDeviceReads(m_buffer.Get()), 0U);
    EXPECT_EQ(m_sim.GetCoherence(), Coherence::kFull);
}

// Two splits of the buffer whose boundary, byte 4000, falls inside line 62:
// A is [0, 4000), B the rest.
class SharedLineTest : public CoherenceTest {
protected:
    static constexpr uint64_t kBoundary = 4000;
    // 4000 / 64 rounds down to 62. That line spans bytes 3968 to 4031: its first 32 bytes belong
    // to A, its last 32 to B.
    static constexpr uint64_t kSharedLine = kBoundary / kLine;
    static constexpr uint64_t kBLength = kSize - kBoundary;

    void CpuWritesA(uint8_t value) { std::memset(m_cpu, value, kBoundary); }
    void CpuWritesB(uint8_t value) { std::memset(m_cpu + kBoundary, value, kBLength); }
    DevSim::CoherenceCounts Counts() { return m_sim.CoherenceOf(m_buffer.Get()); }
};

TEST_F(SharedLineTest, TheDeviceReadingBSeesBsCleanedBytesWhileAsShareOfTheLineIsDirty)
{
    CpuWritesB(0xB1);
    ASSERT_EQ(RangeSync(kSyncClean, kBoundary, kBLength), 0);
    CpuWritesA(0xA1);

    EXPECT_EQ(Device(kBoundary, kBLength), Bytes(kBLength, 0xB1));
    EXPECT_EQ(m_sim.StaleDeviceReads(m_buffer.Get()), 0U) << m_sim.Dump();
    (void)Device(0, kBoundary);
    EXPECT_EQ(m_sim.StaleDeviceReads(m_buffer.Get()), kSharedLine + 1) << "A's own lines, line 62 with them";
    EXPECT_EQ(Counts().sharedLineHazards, 0U);
}

TEST_F(SharedLineTest, TheCpuReadingASeesAsBytesWhileTheDeviceWroteBsShareOfTheLine)
{
    ASSERT_TRUE(m_sim.DeviceWrite(m_buffer.Get(), kBoundary, Bytes(kBLength, 0xB2)));

    EXPECT_EQ(m_sim.CpuRead(m_buffer.Get(), 0, kBoundary), Bytes(kBoundary, 0));
    EXPECT_EQ(m_sim.StaleCpuReads(m_buffer.Get()), 0U) << m_sim.Dump();
    (void)m_sim.CpuRead(m_buffer.Get(), kBoundary, kBLength);
    EXPECT_EQ(m_sim.StaleCpuReads(m_buffer.Get()), kSize / kLine - kSharedLine) << "B's lines, line 62 with them";
    EXPECT_EQ(Counts().sharedLineHazards, 0U);
}

// The CPU writes A and the device writes B, in either order, with no
// maintenance between: whichever split is maintained, line 62 loses one side.
struct HazardCase {
    const char* name;
    bool cpuFirst;
    bool cleanA;  // else B is invalidated
};

class SharedLineHazardTest : public SharedLineTest, public ::testing::WithParamInterface<HazardCase> {};

TEST_P(SharedLineHazardTest, ALineBothSidesWroteIsCountedOnceAndTheDumpNamesBothWriters)
{
    const HazardCase& c = GetParam();
    if (c.cpuFirst) {
        CpuWritesA(0xA3);
    }
    ASSERT_TRUE(m_sim.DeviceWrite(m_buffer.Get(), kBoundary, Bytes(kBLength, 0xB3)));
    if (!c.cpuFirst) {
        CpuWritesA(0xA3);
    }
    EXPECT_EQ(Counts().sharedLineHazards, 1U) << "waiting for a maintenance";
    // The ranges are cut to the shared line: A's last 32 bytes and B's first 32, not the whole
    // splits.
    const std::string named =
        "shared-line hazard: line 62, the CPU's buffer wrote bytes 3968-3999, the device's buffer wrote bytes "
        "4000-4031";
    EXPECT_NE(m_sim.Dump().find(named), std::string::npos) << m_sim.Dump();

    if (c.cleanA) {
        ASSERT_EQ(RangeSync(kSyncClean, 0, kBoundary), 0);
        EXPECT_EQ(Device(kBoundary, kSharedLine * kLine + kLine - kBoundary), Bytes(32, 0)) << "B's bytes lost";
    } else {
        ASSERT_EQ(RangeSync(kSyncInvalidate, kBoundary, kBLength), 0);
        EXPECT_EQ(m_cpu[kBoundary - 1], 0) << "A's bytes lost";
    }
    EXPECT_EQ(Counts().sharedLineHazards, 1U) << "settled, and counted once";
    EXPECT_NE(m_sim.Dump().find(named), std::string::npos) << m_sim.Dump();
}

INSTANTIATE_TEST_SUITE_P(Orders, SharedLineHazardTest,
                         ::testing::Values(HazardCase{"CpuFirstThenCleanA", true, true},
                                           HazardCase{"CpuFirstThenInvalidateB", true, false},
                                           HazardCase{"DeviceFirstThenCleanA", false, true},
                                           HazardCase{"DeviceFirstThenInvalidateB", false, false}),
                         [](const ::testing::TestParamInfo<HazardCase>& info) { return info.param.name; });

TEST_F(SharedLineTest, SplitsOnALineBoundaryShareNoLine)
{
    constexpr uint64_t kAligned = 4032;
    std::memset(m_cpu, 0xA4, kAligned);
    ASSERT_TRUE(m_sim.DeviceWrite(m_buffer.Get(), kAligned, Bytes(kSize - kAligned, 0xB4)));
    ASSERT_EQ(RangeSync(kSyncClean, 0, kAligned), 0);
    ASSERT_EQ(RangeSync(kSyncInvalidate, kAligned, kSize - kAligned), 0);
    EXPECT_EQ(Device(0, kSize), [] {
        std::vector<uint8_t> both(kSize, 0xB4);
        std::memset(both.data(), 0xA4, kAligned);
        return both;
    }());
    EXPECT_EQ(Counts().sharedLineHazards, 0U);
}

// Empty ranges are allowed; inside a modelled buffer they touch nothing.
TEST_F(CoherenceTest, EmptyAccessesInsideTheBufferDoNothing)
{
    // Every line is dirty, so a read that touched even one line would raise a stale count. An
    // empty read at offset kSize, just behind the last byte, also counts as inside.
    std::memset(m_cpu, 0x5C, kSize);
    EXPECT_TRUE(m_sim.DeviceWrite(m_buffer.Get(), 128, {}));
    EXPECT_TRUE(Device(128, 0).empty());
    EXPECT_TRUE(m_sim.CpuRead(m_buffer.Get(), kSize, 0).empty());
    DevSim::CoherenceCounts counts = m_sim.CoherenceOf(m_buffer.Get());
    EXPECT_EQ(counts.staleDeviceReads + counts.staleCpuReads + counts.deviceWrittenLines, 0U);
}

// Uses SimTest directly, because CoherenceTest's SetUp would change the mode whose default is
// checked here.
TEST_F(SimTest, OffByDefaultBuffersHaveNoDeviceView)
{
    if (std::getenv(DevSim::kCoherenceEnv) != nullptr) {
        GTEST_SKIP() << "the environment chose the mode";
    }
    EXPECT_EQ(m_sim.GetCoherence(), Coherence::kFull);
    Fd buffer = NewBuffer(4096);
    EXPECT_FALSE(m_sim.CoherenceOf(buffer.Get()).modelled);
    EXPECT_NE(m_sim.Dump().find("coherence full"), std::string::npos);
    EXPECT_EQ(m_sim.Dump().find("stale"), std::string::npos) << "no counts for a buffer without a view";
}

// Each thread its own buffer, by both the line loop and the driver, while the
// dump reads every buffer's counts.
TEST_F(SimTest, CoherenceConcurrencyKeepsEachBuffersLinesItsOwn)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 50;
    m_sim.SetCoherence(Coherence::kNone);
    std::vector<Fd> buffers;
    std::vector<uint8_t*> maps;
    for (int t = 0; t < kThreads; ++t) {
        buffers.push_back(NewBuffer(kSize));
        void* map = Osa::Mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_SHARED, buffers.back().Get(), 0);
        ASSERT_NE(map, MAP_FAILED);
        maps.push_back(static_cast<uint8_t*>(map));
    }
    // The threads only tally mismatches, each in its own element, so no lock is needed. The main
    // thread checks the tallies after the joins.
    std::vector<int> wrong(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it. The buffers and maps are
        // all in place before the first thread starts, so the references to the vectors stay good.
        threads.emplace_back([&, t] {
            const CacheLine::Ops* ops = CacheLine::UserSpaceOps();
            for (int round = 0; round < kRounds; ++round) {
                // At most 3 * 50 + 49 = 199, so no value wraps or repeats between threads or
                // rounds. Bytes from another buffer or from a missed clean therefore fail the
                // comparison.
                uint8_t value = static_cast<uint8_t>(t * kRounds + round);
                std::memset(maps[t], value, kSize);
                if (round % 2 == 0) {
                    CacheLine::Span span;
                    CacheLine::LinesOf(reinterpret_cast<uintptr_t>(maps[t]), kSize, span);
                    CacheLine::Walk(span, ops->clean, ops->barrier);
                } else {
                    CamBufRecord record = Record(kSyncLocalCache, buffers[t].Get());
                    record.word16 = kSyncClean;
                    record.quad24 = reinterpret_cast<uintptr_t>(maps[t]);
                    record.quad40 = kSize;
                    (void)CamRequest(m_cam.fd.Get(), &record);
                }
                // The whole buffer was cleaned just before by the same thread, so the device must
                // see this round's value, and no read may count as stale.
                wrong[t] += m_sim.DeviceRead(buffers[t].Get(), 0, kSize) == Bytes(kSize, value) ? 0 : 1;
            }
        });
    }
    for (int round = 0; round < kRounds; ++round) {
        (void)m_sim.Dump();
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(wrong[t], 0) << "thread " << t;
        EXPECT_EQ(m_sim.StaleDeviceReads(buffers[t].Get()), 0U);
        Osa::Munmap(maps[t], kSize);
    }
    // This test switched the mode on itself, and CoherenceTest's TearDown does not run for a
    // SimTest.
    m_sim.SetCoherence(Coherence::kFull);
}

TEST(CoherenceEnvironment, NoneStartsTheSimulatorInTheDevicesCoherenceAndItsEndRestoresTheHosts)
{
    const char* before = std::getenv(DevSim::kCoherenceEnv);
    // Copied because the pointer from getenv may not outlive the setenv and unsetenv calls below.
    std::string saved = before != nullptr ? before : "";
    ASSERT_EQ(::setenv(DevSim::kCoherenceEnv, "none", 1), 0);
    {
        // The variable is set before each simulator is made, and each one ends with its block
        // before the next value is tried.
        DevSim::Simulator sim;
        EXPECT_EQ(sim.GetCoherence(), Coherence::kNone);
    }
    ASSERT_EQ(::setenv(DevSim::kCoherenceEnv, "full", 1), 0);
    {
        DevSim::Simulator sim;
        EXPECT_EQ(sim.GetCoherence(), Coherence::kFull);
    }
    ASSERT_EQ(::unsetenv(DevSim::kCoherenceEnv), 0);
    {
        DevSim::Simulator sim;
        EXPECT_EQ(sim.GetCoherence(), Coherence::kFull);
    }
    // If the variable was unset at the start, the unsetenv above has already put that back.
    if (before != nullptr) {
        ASSERT_EQ(::setenv(DevSim::kCoherenceEnv, saved.c_str(), 1), 0);
    }
}

}  // namespace
}  // namespace DevSimTest
