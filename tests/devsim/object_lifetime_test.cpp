// The simulator keeps an object while a descriptor, a CPU mapping or a device
// mapping holds it, and forgets it when the last one goes.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <vector>

#include "device_client.h"

namespace DevSimTest {
namespace {

using namespace DevSim::Abi;

constexpr uint64_t kPage = 4096;

class ObjectLifetime : public SimTest {
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        // Read after the base SetUp, so whatever the simulator already tracks by then is
        // subtracted and each test can count from zero.
        m_baseline = m_sim.ObjectCount();
    }

    // The objects the simulator keeps beyond those it kept at SetUp.
    size_t ExtraObjects() const { return m_sim.ObjectCount() - m_baseline; }

    // The answer comes back in the request's own record: quad32 holds the mapped size and quad24
    // the device address. The size is kept for UnmapOnDevice, and a second call overwrites it, so
    // undo one mapping before making the next.
    uint64_t MapOnDevice(int shareFd)
    {
        CamBufRecord record = Record(kMapIova, shareFd);
        EXPECT_EQ(CamRequest(m_cam.fd.Get(), &record), 0);
        m_mappedSize = record.quad32;
        return record.quad24;
    }

    // Returns the request's result, 0 on success, for the caller to check. shareFd need not be the
    // descriptor that was mapped: DeviceMapping passes a copy, because the original is closed by
    // then.
    int UnmapOnDevice(int shareFd, uint64_t iova)
    {
        CamBufRecord record = Record(kUnmapIova, shareFd);
        record.quad24 = iova;
        record.quad32 = m_mappedSize;
        return CamRequest(m_cam.fd.Get(), &record);
    }

    size_t m_baseline = 0;
    uint64_t m_mappedSize = 0;
};

TEST_F(ObjectLifetime, ABufferLivesUntilItsLastHolderGoes)
{
    // Each holder outlives the buffer's descriptor in turn.
    struct Holder {
        const char* name;
        std::function<std::function<void()>(int fd)> take;  // returns its release
    };
    // Each take runs while fd is open and its release runs after fd is closed, so the releases
    // capture by value what they need and never fd itself.
    const Holder holders[] = {
        {"DupThroughTheSeam",
         [](int fd) {
             int copy = Osa::Dup(fd);
             return [copy] { Osa::Close(copy); };
         }},
        {"CpuMapping",
         [](int fd) {
             void* map = Osa::Mmap(nullptr, 2 * kPage, PROT_READ, MAP_SHARED, fd, 0);
             return [map] { Osa::Munmap(map, 2 * kPage); };
         }},
        {"HalfOfACpuMapping",
         [](int fd) {
             // With the first page unmapped, the second alone must keep the buffer, and the
             // release has to start at map + kPage, where the remaining page lies.
             char* map = static_cast<char*>(Osa::Mmap(nullptr, 2 * kPage, PROT_READ, MAP_SHARED, fd, 0));
             Osa::Munmap(map, kPage);
             return [map] { Osa::Munmap(map + kPage, kPage); };
         }},
        {"DeviceMapping",
         [this](int fd) {
             // The unmap request names its buffer by descriptor, so a copy must survive the
             // original. The release unmaps first and closes the copy after that.
             int copy = Osa::Dup(fd);
             uint64_t iova = MapOnDevice(fd);
             return [this, copy, iova] {
                 EXPECT_EQ(UnmapOnDevice(copy, iova), 0);
                 Osa::Close(copy);
             };
         }},
    };
    for (const Holder& holder : holders) {
        // Two pages, so that HalfOfACpuMapping can give one back and keep the other.
        Fd buffer = NewBuffer(2 * kPage);
        ASSERT_EQ(ExtraObjects(), 1U) << holder.name;
        std::function<void()> release = holder.take(buffer.Get());
        // Drops the original descriptor; from here on only what the holder took keeps the count at
        // 1.
        buffer = Fd();
        EXPECT_EQ(ExtraObjects(), 1U) << holder.name << " holds the buffer";
        release();
        EXPECT_EQ(ExtraObjects(), 0U) << holder.name << " was the last holder";
    }
}

TEST_F(ObjectLifetime, AReplacedMappingNoLongerHoldsItsBuffer)
{
    Fd buffer = NewBuffer(kPage);
    void* map = Osa::Mmap(nullptr, kPage, PROT_READ, MAP_SHARED, buffer.Get(), 0);
    ASSERT_NE(map, MAP_FAILED);
    buffer = Fd();
    // MAP_FIXED puts the anonymous page at the same address and thereby removes the old mapping
    // without a Munmap. The simulator has to notice this in Mmap, or the buffer would be counted
    // for good.
    void* anonymous = Osa::Mmap(map, kPage, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    ASSERT_EQ(anonymous, map);
    EXPECT_EQ(ExtraObjects(), 0U);
    EXPECT_EQ(Osa::Munmap(anonymous, kPage), 0);
}

TEST_F(ObjectLifetime, ADescriptorFromBehindTheSeamHoldsItsBufferOnceUsed)
{
    Fd buffer = NewBuffer(kPage);
    // Calls dup directly, so the simulator does not see this descriptor being made.
    Fd behind(::dup(buffer.Get()));
    ASSERT_GE(behind.Get(), 0);
    // This first request is what makes the copy known as a holder, so it has to come before the
    // original is dropped.
    ASSERT_EQ(BufSync(behind.Get(), DMA_BUF_SYNC_READ), 0);
    buffer = Fd();

    EXPECT_TRUE(m_sim.IsDmaBuf(behind.Get()));
    EXPECT_EQ(BufSync(behind.Get(), DMA_BUF_SYNC_WRITE), 0);
    // One sync was made before the original went and one after it; a total of 2 shows that both
    // reached the same record.
    EXPECT_EQ(m_sim.SyncCount(behind.Get()), 2U) << "the same buffer, not a new record";
    behind = Fd();
    EXPECT_EQ(ExtraObjects(), 0U);
}

TEST_F(ObjectLifetime, CloseAndHandOverLetTheNumberGoAsTheSeamWould)
{
    Fd closed = NewBuffer(kPage);
    // Release gives up the number without closing it, which leaves the closing to
    // Simulator::Close.
    int number = closed.Release();
    EXPECT_EQ(DevSim::Simulator::Close(number), 0);
    EXPECT_EQ(ExtraObjects(), 0U);
    EXPECT_EQ(::fcntl(number, F_GETFD), -1) << "the number is closed too";
    EXPECT_EQ(DevSim::Simulator::Close(number), -1) << "an unknown number is just closed";
    EXPECT_EQ(errno, EBADF);

    Fd kept = NewBuffer(kPage);
    void* map = Osa::Mmap(nullptr, kPage, PROT_READ, MAP_SHARED, kept.Get(), 0);
    ASSERT_NE(map, MAP_FAILED);
    // After the hand-over the descriptor no longer counts as a holder: the mapping alone keeps the
    // object, and the count falls to 0 at Munmap although the descriptor is still open.
    int handed = DevSim::Simulator::HandOver(kept.Release());
    EXPECT_GE(::fcntl(handed, F_GETFD), 0) << "still open, now the caller's";
    EXPECT_EQ(ExtraObjects(), 1U) << "the mapping still holds the buffer";
    EXPECT_EQ(Osa::Munmap(map, kPage), 0);
    EXPECT_EQ(ExtraObjects(), 0U);
    EXPECT_EQ(::close(handed), 0);
}

TEST_F(ObjectLifetime, ANodeIsForgottenWithItsLastDescriptor)
{
    Outcome node = OpenNode(DevSim::CamNodePath(5));
    ASSERT_EQ(node.err, 0);
    Fd copy(Osa::Dup(node.fd.Get()));
    EXPECT_EQ(ExtraObjects(), 1U);
    // Drops the first descriptor; the copy must still be recognised as a device node.
    node = Outcome();
    EXPECT_TRUE(DevSim::Simulator::IsDeviceNode(copy.Get()));
    copy = Fd();
    EXPECT_EQ(ExtraObjects(), 0U);
}

TEST_F(ObjectLifetime, ALongRunKeepsNoRecordOfWhatItFreed)
{
    constexpr int kCycles = 5000;
    for (int i = 0; i < kCycles; ++i) {
        Outcome node = OpenNode(DevSim::CamNodePath(1));
        ASSERT_EQ(node.err, 0);
        // The sizes cycle through one to four pages: i = 0, 1, 2, 3 gives 4096, 8192, 12288 and
        // 16384 bytes, then 4096 again. The node and the buffer are closed at the end of each
        // round.
        Fd buffer = NewBuffer(kPage * static_cast<uint64_t>(1 + i % 4));
        void* map = Osa::Mmap(nullptr, kPage, PROT_READ | PROT_WRITE, MAP_SHARED, buffer.Get(), 0);
        ASSERT_NE(map, MAP_FAILED);
        uint64_t iova = MapOnDevice(buffer.Get());
        ASSERT_EQ(UnmapOnDevice(buffer.Get(), iova), 0);
        ASSERT_EQ(Osa::Munmap(map, kPage), 0);
    }
    EXPECT_EQ(ExtraObjects(), 0U);
    // With room for a single page, the allocation below succeeds only if the heap counts nothing
    // as used; one page left over from the 5000 rounds would already fill it.
    m_sim.SetHeapCapacity("system_heap", kPage);
    EXPECT_EQ(Allocate(m_heap.fd.Get(), kPage).err, 0) << "no freed byte counts against the heap";
}

}  // namespace
}  // namespace DevSimTest
