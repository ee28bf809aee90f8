// Failing, counting and timing requests on purpose.
#include <fcntl.h>
#include <sys/mman.h>

#include "case_name.h"
#include "device_client.h"

namespace DevSimTest {
namespace {

using DevSim::Repeat;
using DevSim::Request;

// Arms faults, delays, clocks and heap limits on the simulator, then issues ordinary requests and
// checks both the result and what state is left. Faults are armed by request kind or by position
// among all requests, and apply once or from then on. The nodes opened in SetUp serve the tests,
// and requests go through the Osa seam, since the simulator can only act on calls made there.
class FaultInjection : public SimTest {};

struct RepeatCase {
    const char* name;
    Repeat repeat;
    bool expectOk[4];  // outcome of allocations 1..4 with the 2nd set to fail
};

using CambufTest::operator<<;

class FaultRepeat : public SimTest, public ::testing::WithParamInterface<RepeatCase> {};

TEST_P(FaultRepeat, FailsTheNthAllocation)
{
    const RepeatCase& c = GetParam();
    // The 2 counts heap allocations. Once lets allocations 3 and 4 through again, leaving three
    // buffers on record; FromThenOn fails 2, 3 and 4, leaving one.
    m_sim.FailRequest(Request::kHeapAlloc, 2, ENOSPC, c.repeat);
    size_t succeeded = 0;
    for (int i = 0; i < 4; ++i) {
        Outcome buffer = Allocate(m_heap.fd.Get(), 4096);
        EXPECT_EQ(buffer.err, c.expectOk[i] ? 0 : ENOSPC) << "allocation " << i + 1;
        succeeded += c.expectOk[i] ? 1 : 0;
    }
    EXPECT_EQ(m_sim.Allocations().size(), succeeded) << "a failed request allocates nothing";
    // Failed requests count as well, so the total is 4 in both modes.
    EXPECT_EQ(m_sim.RequestCount(Request::kHeapAlloc), 4U);
}

const RepeatCase kRepeatCases[] = {
    {"Once", Repeat::kOnce, {true, false, true, true}},
    {"FromThenOn", Repeat::kFromThenOn, {true, false, false, false}},
};

INSTANTIATE_TEST_SUITE_P(Modes, FaultRepeat, ::testing::ValuesIn(kRepeatCases),
                         [](const ::testing::TestParamInfo<RepeatCase>& info) { return info.param.name; });

TEST_F(FaultInjection, EveryDriverCommandCanFail)
{
    using namespace DevSim::Abi;
    Fd buffer = NewBuffer();
    const std::pair<uint32_t, Request> commands[] = {
        {kMapIova, Request::kMapIova},
        {kSyncLocalCache, Request::kSyncLocalCache},
        {kGetPhys, Request::kGetPhys},
        {kOpenSecTa, Request::kOpenSecTa},
        {kCloseSecTa, Request::kCloseSecTa},
        {kSetSecBoot, Request::kSetSecBoot},
        {kReleaseSecBoot, Request::kReleaseSecBoot},
        {kGetSecMemType, Request::kGetSecMemType},
        {kGetSysCacheSize, Request::kGetSysCacheSize},
        {kWakeUpSysCache, Request::kWakeUpSysCache},
        {kUnmapIova, Request::kUnmapIova},
    };
    for (const auto& command : commands) {
        m_sim.FailRequest(command.second, 1, EIO);
        CamBufRecord record = Record(command.first, buffer.Get());
        // A valid sync direction, so the sync row is not malformed in that field. Other records
        // are incomplete, and an unmap with nothing mapped is normally EINVAL; getting EIO shows
        // that the armed fault decides.
        record.word16 = kSyncClean;
        EXPECT_EQ(CamRequest(m_cam.fd.Get(), &record), EIO) << DevSim::RequestName(command.second);
        EXPECT_EQ(m_sim.RequestCount(command.second), 1U);
    }
    // None of the failed commands may have taken effect: no mapping, no open session and no
    // physical address handed out.
    EXPECT_EQ(m_sim.MappingCount(), 0U);
    EXPECT_FALSE(m_sim.IsSecTaOpen());
    EXPECT_EQ(m_sim.PhysAddrOf(buffer.Get()), 0U);
}

TEST_F(FaultInjection, OrdinalCountsEveryKindAndTakesTheKernelErrno)
{
    // Whatever SetUp issued is already in the total, so positions are taken relative to it.
    uint64_t before = m_sim.TotalRequestCount();
    // Allocation, sync, mmap: the third request from here is the mmap.
    m_sim.FailRequestAt(before + 3);
    Fd buffer = NewBuffer();
    EXPECT_EQ(BufSync(buffer.Get(), 6), 0);
    EXPECT_EQ(Osa::Mmap(nullptr, 4096, PROT_READ, MAP_SHARED, buffer.Get(), 0), MAP_FAILED);
    // No errno was given when the fault was armed, so the simulator picks the one that belongs to
    // the kind of request it hits.
    EXPECT_EQ(errno, DevSim::KernelErrno(Request::kMmap));

    std::vector<Request> history = m_sim.RequestHistory();
    ASSERT_EQ(history.size(), before + 3);
    // The history is zero-based while positions count from one: request number before + 1 sits at
    // index before.
    EXPECT_EQ(history[before], Request::kHeapAlloc);
    EXPECT_EQ(history[before + 1], Request::kBufSync);
    EXPECT_EQ(history[before + 2], Request::kMmap);
}

TEST_F(FaultInjection, FromAnOrdinalOnEveryRequestFails)
{
    // An errno of 0 also selects the default of each kind, which is why the same fault yields
    // ENOMEM for the allocation and ENOENT for the node open.
    m_sim.FailRequestAt(m_sim.TotalRequestCount() + 1, 0, Repeat::kFromThenOn);
    EXPECT_EQ(Allocate(m_heap.fd.Get(), 4096).err, ENOMEM);
    EXPECT_EQ(OpenNode(DevSim::CamNodePath(1)).err, ENOENT);
    m_sim.ClearFaults();
    EXPECT_EQ(Allocate(m_heap.fd.Get(), 4096).err, 0);
}

TEST_F(FaultInjection, AFailedCloseStillReleasesTheDescriptor)
{
    Fd buffer = NewBuffer();
    // Ownership is given up first, otherwise the Fd would close the same number a second time at
    // the end of the test.
    int fd = buffer.Release();
    m_sim.FailNextRequest(Request::kClose, EIO);
    EXPECT_LT(Osa::Close(fd), 0);
    EXPECT_EQ(errno, EIO);
    // Asks the kernel directly, bypassing the seam, whether the descriptor is really gone.
    EXPECT_LT(::fcntl(fd, F_GETFD), 0) << "the number is free again";
}

TEST_F(FaultInjection, AFailedMunmapKeepsTheMapping)
{
    Fd buffer = NewBuffer();
    void* map = Osa::Mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, buffer.Get(), 0);
    ASSERT_NE(map, MAP_FAILED);
    m_sim.FailRequest(Request::kMunmap, 1, EINVAL);
    EXPECT_LT(Osa::Munmap(map, 4096), 0);
    // The write would crash the test if the pages were gone; volatile keeps the compiler from
    // dropping it.
    static_cast<volatile char*>(map)[0] = 1;  // still mapped
    // The fault was used up by the first call, so this one really unmaps.
    EXPECT_EQ(Osa::Munmap(map, 4096), 0);
}

TEST_F(FaultInjection, AFailedNodeOpenOpensNothing)
{
    m_sim.FailNextRequest(Request::kOpenNode, EACCES);
    EXPECT_EQ(OpenNode(DevSim::HeapNodePath("misc_heap")).err, EACCES);
    EXPECT_EQ(OpenNode(DevSim::HeapNodePath("misc_heap")).err, 0);
}

TEST_F(FaultInjection, DelayMovesTheMonotonicClockWithoutSleeping)
{
    constexpr uint64_t kDelay = 250ULL * 1000 * 1000;
    m_sim.DelayRequest(Request::kHeapAlloc, 2, kDelay, Repeat::kOnce);
    uint64_t start = Osa::MonotonicNowNs();
    Fd first = NewBuffer();
    uint64_t afterFirst = Osa::MonotonicNowNs();
    Fd second = NewBuffer();
    uint64_t afterSecond = Osa::MonotonicNowNs();
    Fd third = NewBuffer();

    // Only the second allocation is delayed by 250 ms. This bound therefore relies on the first
    // one taking less real time than that.
    EXPECT_LT(afterFirst - start, kDelay);
    EXPECT_GE(afterSecond - afterFirst, kDelay);
    EXPECT_EQ(m_sim.VirtualClockOffsetNs(), kDelay);
    timespec raw{};
    ASSERT_EQ(::clock_gettime(CLOCK_MONOTONIC, &raw), 0);
    uint64_t real = static_cast<uint64_t>(raw.tv_sec) * 1000000000ULL + static_cast<uint64_t>(raw.tv_nsec);
    // The real clock is read before the shifted one, so time passing in between can only widen the
    // gap and never break the comparison.
    EXPECT_GE(Osa::MonotonicNowNs(), real + kDelay);
}

TEST_F(FaultInjection, WallClockCanBeFrozen)
{
    // One tenth of a second before the first midnight after the epoch. The 900000 microseconds
    // must reappear as 900000000 nanoseconds from the other clock call.
    timeval frozen{86399, 900000};
    m_sim.SetWallClock(frozen);
    timeval now{};
    ASSERT_EQ(Osa::GetTimeOfDay(&now), 0);
    EXPECT_EQ(now.tv_sec, 86399);
    EXPECT_EQ(now.tv_usec, 900000);
    timespec realtime{};
    ASSERT_EQ(Osa::ClockGettime(CLOCK_REALTIME, &realtime), 0);
    EXPECT_EQ(realtime.tv_nsec, 900000000L);

    m_sim.ClearWallClock();
    ASSERT_EQ(Osa::GetTimeOfDay(&now), 0);
    // The bound is about one year after 1970, far below any sensibly set clock but well above the
    // frozen value.
    EXPECT_GT(now.tv_sec, 86399 * 365);
}

TEST_F(FaultInjection, HeapCapacityCountsOnlyLiveBuffers)
{
    m_sim.SetHeapCapacity("system_heap", 2 * 4096);
    Fd first = NewBuffer(4096);
    Fd second = NewBuffer(4096);
    // The two buffers fill the 8192-byte limit exactly, so even a single byte more is refused.
    EXPECT_EQ(Allocate(m_heap.fd.Get(), 1).err, ENOMEM);

    // A mapping keeps a buffer alive after its descriptor is gone.
    void* map = Osa::Mmap(nullptr, 4096, PROT_READ, MAP_SHARED, first.Get(), 0);
    ASSERT_NE(map, MAP_FAILED);
    first = Fd();
    EXPECT_EQ(Allocate(m_heap.fd.Get(), 1).err, ENOMEM);
    ASSERT_EQ(Osa::Munmap(map, 4096), 0);
    EXPECT_EQ(Allocate(m_heap.fd.Get(), 1).err, 0);

    Outcome otherHeap = OpenNode(DevSim::HeapNodePath("misc_heap"));
    EXPECT_EQ(Allocate(otherHeap.fd.Get(), 1 << 20).err, 0) << "limits are per heap";
}

TEST_F(FaultInjection, LiveBuffersStayKnownWhileFreedOnesAreForgotten)
{
    // Enough allocations that the simulator drops the records of freed
    // buffers on the way; the ones still held must survive that.
    std::vector<Fd> kept;
    // Even rounds move the buffer into the vector, 350 in all; odd rounds let it close at the end
    // of the loop body.
    for (int i = 0; i < 700; ++i) {
        Fd buffer = NewBuffer();
        if (i % 2 == 0) {
            kept.push_back(std::move(buffer));
        }
    }
    for (const Fd& buffer : kept) {
        ASSERT_TRUE(m_sim.IsDmaBuf(buffer.Get()));
    }
    // Linux lets an ordinary file be mapped beyond its end, so EINVAL for 8192 bytes of a
    // 4096-byte buffer shows that the simulator still knows it.
    EXPECT_EQ(Osa::Mmap(nullptr, 2 * 4096, PROT_READ, MAP_SHARED, kept.front().Get(), 0), MAP_FAILED)
        << "still checked as a DMA-buf";
    EXPECT_EQ(errno, EINVAL);
}

}  // namespace
}  // namespace DevSimTest
