// Every way the library hands a buffer between CPU and device, on a simulated
// device that is not coherent with the CPU's caches: what the CPU wrote
// reaches the device only through the library's clean, and what the device
// wrote reaches the CPU only through its invalidate.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "camera_buffer_status.h"
#include "case_name.h"
#include "front_door_fixture.h"
#include "zk_serializer.h"

namespace CambufTest {
namespace {

using DevSim::Coherence;
using DevSim::Request;
using HalCamera::CameraBufferOperator;
using HalCamera::OK;

constexpr uint64_t MIB = 1024 * 1024;
constexpr uint32_t WIDTH_5_MIB = 5 * MIB / 256;  // Rgba rows are 64 four-byte pixels high
constexpr uint32_t WIDTH_6_MIB = 6 * MIB / 256;

// A buffer and the bytes of it one maintenance covers.
struct Subject {
    std::vector<BufferRef> keep;  // parents and pool parts it needs alive
    BufferRef descriptor;         // the buffer whose CPU mapping spans the whole descriptor
    BufferRef buffer;
    bool ranged = false;  // by CacheCleanLocal/CacheInvalidateLocal, else CacheClean/CacheInvalidate
    uint64_t offset = 0;  // of the range inside the buffer
    uint64_t length = 0;
};

enum class Route { kLineLoop, kKernelSync, kDriverRange };

struct PathCase {
    const char* name;
    std::function<Subject()> make;
    Route route;
};

using CambufTest::operator<<;

Subject Whole(BufferRef buffer, BufferRef descriptor = nullptr, std::vector<BufferRef> keep = {})
{
    Subject subject;
    subject.keep = std::move(keep);
    subject.descriptor = descriptor != nullptr ? std::move(descriptor) : buffer;
    subject.length = buffer != nullptr ? buffer->GetSize() : 0;
    subject.buffer = std::move(buffer);
    return subject;
}

Subject Range(BufferRef buffer, uint64_t offset, uint64_t length)
{
    Subject subject = Whole(std::move(buffer));
    subject.ranged = true;
    subject.offset = offset;
    subject.length = length;
    return subject;
}

BufferRef Rgba(uint32_t width)
{
    return CameraBufferOperator::AllocCamBuffer(width, 64, FORMAT_RGBA_8888, USAGE_CPU, "Coherence");
}

Subject SplitOf(uint32_t parentWidth, uint64_t offset, uint64_t size)
{
    BufferRef parent = Rgba(parentWidth);
    return Whole(CameraBufferOperator::SplitCamBuffer(parent, Region(offset, size), "Split"), parent);
}

// The second part of a pool, so that it starts inside the pool's descriptor;
// the pool goes with its last part.
Subject PoolPart()
{
    BufferRef poolBuffer = CameraBufferOperator::AllocCamBuffer(1024, 1024, FORMAT_RGBA_8888, USAGE_CPU, "Pool");
    uint32_t index = 0;
    if (poolBuffer == nullptr ||
        CameraBufferOperator::CreateMemoryPool(poolBuffer, HalCamera::ALLOCATOR_TYPE_DYNAMIC_FIT,
                                               HalCamera::ALLOC_ALGO_FIRST_FIT, 4096, index) != OK) {
        return Subject{};
    }
    BufferRef first = CameraBufferOperator::AllocCamBufferFromMemPool(index, 8192u, "First");
    BufferRef part = CameraBufferOperator::AllocCamBufferFromMemPool(index, 8192u, "Part");
    (void)CameraBufferOperator::DestroyMemoryPool(index);
    return Whole(part, poolBuffer, {first});
}

Subject CloneOf(Subject original)
{
    Subject clone =
        Whole(CameraBufferOperator::CloneCamBuffer(original.buffer, "Clone"), original.descriptor, original.keep);
    clone.keep.push_back(original.buffer);
    return clone;
}

Subject PackedAt(uint32_t sourceWidth, uint32_t offset, uint64_t length)
{
    BufferRef source = Rgba(sourceWidth);
    return Whole(CameraBufferOperator::PackCamBuffer(Description::Of(source, offset, length), "Packed"), source);
}

const PathCase kPathCases[] = {
    {"WholeByLines", [] { return Whole(Rgba(64)); }, Route::kLineLoop},
    {"WholeByKernel", [] { return Whole(Rgba(WIDTH_5_MIB)); }, Route::kKernelSync},
    {"RangeByLines", [] { return Range(Rgba(64), 100, 1000); }, Route::kLineLoop},
    {"RangeByDriver", [] { return Range(Rgba(WIDTH_6_MIB), PAGE + 100, 5 * MIB); }, Route::kDriverRange},
    {"SplitAtAnOffsetByLines", [] { return SplitOf(64, 2 * PAGE, PAGE); }, Route::kLineLoop},
    {"SplitAtAnOffsetByDriver", [] { return SplitOf(WIDTH_6_MIB, PAGE, 5 * MIB); }, Route::kDriverRange},
    {"PoolPart", PoolPart, Route::kLineLoop},
    {"CloneOfAPoolPart", [] { return CloneOf(PoolPart()); }, Route::kLineLoop},
    {"PackedAtAnOffset", [] { return PackedAt(64, PAGE, 2 * PAGE); }, Route::kLineLoop},
    // Only the start of its descriptor: the whole descriptor's sync is not its to ask for.
    {"PackedStartOfALargerDescriptor", [] { return PackedAt(WIDTH_6_MIB, 0, 5 * MIB); }, Route::kDriverRange},
};

class CoherencePathTest : public FrontDoorTest, public ::testing::WithParamInterface<PathCase> {
protected:
    void SetUp() override
    {
        FrontDoorTest::SetUp();
        Sim().SetCoherence(Coherence::kNone);
        m_subject = GetParam().make();
        ASSERT_NE(m_subject.buffer, nullptr);
        ASSERT_NE(Cpu(), nullptr);
        m_frame.resize(m_subject.length);
        for (size_t i = 0; i < m_frame.size(); ++i) {
            m_frame[i] = static_cast<uint8_t>(i * 13 + 1);
        }
    }

    void TearDown() override
    {
        m_subject = Subject{};
        FrontDoorTest::TearDown();
    }

    uint8_t* Cpu() const { return Bytes(m_subject.buffer) + m_subject.offset; }
    int32_t Fd() const { return m_subject.buffer->GetSharedFd(); }
    uint64_t FdOffset() const { return m_subject.buffer->GetOffset() + m_subject.offset; }

    int32_t Clean()
    {
        const Subject& s = m_subject;
        return s.ranged ? s.buffer->CacheCleanLocal(s.offset, s.length) : s.buffer->CacheClean();
    }

    int32_t Invalidate()
    {
        const Subject& s = m_subject;
        return s.ranged ? s.buffer->CacheInvalidateLocal(s.offset, s.length) : s.buffer->CacheInvalidate();
    }

    // The maintenance ran where the case says it does.
    void ExpectRoute(size_t historyBefore)
    {
        const std::vector<Request> history = Sim().RequestHistory();
        auto count = [&](Request kind) {
            return std::count(history.begin() + static_cast<std::ptrdiff_t>(historyBefore), history.end(), kind);
        };
        Route route = GetParam().route;
        EXPECT_EQ(count(Request::kBufSync), route == Route::kKernelSync ? 1 : 0);
        EXPECT_EQ(count(Request::kSyncLocalCache), route == Route::kDriverRange ? 1 : 0);
    }

    std::vector<uint8_t> DeviceSees() { return Sim().DeviceRead(Fd(), FdOffset(), m_subject.length); }

    Subject m_subject;
    std::vector<uint8_t> m_frame;
};

TEST_P(CoherencePathTest, CleanPublishesWhatTheCpuWroteToTheDevice)
{
    std::memcpy(Cpu(), m_frame.data(), m_frame.size());
    size_t before = Sim().RequestHistory().size();
    ASSERT_EQ(Clean(), OK);
    ExpectRoute(before);
    EXPECT_TRUE(DeviceSees() == m_frame);
    EXPECT_EQ(Sim().StaleDeviceReads(Fd()), 0u) << Sim().Dump();
}

TEST_P(CoherencePathTest, WithoutTheCleanTheDeviceReadsStaleBytes)
{
    std::memcpy(Cpu(), m_frame.data(), m_frame.size());
    EXPECT_TRUE(DeviceSees() == std::vector<uint8_t>(m_frame.size(), 0));
    EXPECT_GT(Sim().StaleDeviceReads(Fd()), 0u);
}

TEST_P(CoherencePathTest, InvalidateShowsTheCpuWhatTheDeviceWrote)
{
    ASSERT_TRUE(Sim().DeviceWrite(Fd(), FdOffset(), m_frame));
    size_t before = Sim().RequestHistory().size();
    ASSERT_EQ(Invalidate(), OK);
    ExpectRoute(before);
    EXPECT_EQ(std::memcmp(Cpu(), m_frame.data(), m_frame.size()), 0);
    EXPECT_TRUE(Sim().CpuRead(Fd(), FdOffset(), m_frame.size()) == m_frame);
    EXPECT_EQ(Sim().StaleCpuReads(Fd()), 0u) << Sim().Dump();
}

// A device still writing (its write fence unsignalled) holds the invalidate
// back until its bytes have landed: read earlier, the CPU keeps the old frame.
TEST_P(CoherencePathTest, InvalidateWaitsForADeviceStillWriting)
{
    if (GetParam().route == Route::kDriverRange) {
        GTEST_SKIP() << "the camera driver's range sync is the vendor's: whether it waits is not modelled";
    }
    ASSERT_TRUE(Sim().BeginDeviceWrite(Fd()));
    std::thread device([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Sim().DeviceWrite(Fd(), FdOffset(), m_frame);
        Sim().EndDeviceWrite(Fd());
    });
    int32_t status = Invalidate();
    device.join();
    ASSERT_EQ(status, OK);
    EXPECT_TRUE(Sim().CpuRead(Fd(), FdOffset(), m_frame.size()) == m_frame);
    EXPECT_EQ(Sim().StaleCpuReads(Fd()), 0u) << Sim().Dump();
}

TEST_P(CoherencePathTest, WithoutTheInvalidateTheCpuReadsTheOldFrame)
{
    ASSERT_TRUE(Sim().DeviceWrite(Fd(), FdOffset(), m_frame));
    EXPECT_TRUE(Sim().CpuRead(Fd(), FdOffset(), m_frame.size()) == std::vector<uint8_t>(m_frame.size(), 0));
    EXPECT_GT(Sim().StaleCpuReads(Fd()), 0u);
}

// The CPU's writes beside the buffer, in the same descriptor and not cleaned
// yet, survive the buffer's invalidate.
TEST_P(CoherencePathTest, InvalidateLeavesTheRestOfTheDescriptorAlone)
{
    const uint64_t firstLine = FdOffset() / 64 * 64;
    const uint64_t lineEnd = (FdOffset() + m_subject.length + 63) / 64 * 64;
    uint8_t* descriptor = Bytes(m_subject.descriptor);
    std::vector<uint64_t> beside;
    if (firstLine > 0) {
        beside.push_back(firstLine - 1);
    }
    if (lineEnd < m_subject.descriptor->GetSize()) {
        beside.push_back(lineEnd);
    }
    for (uint64_t at : beside) {
        descriptor[at] = 0xA5;
    }
    ASSERT_EQ(Invalidate(), OK);
    for (uint64_t at : beside) {
        EXPECT_EQ(descriptor[at], 0xA5) << "byte " << at << " of the descriptor";
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, CoherencePathTest, ::testing::ValuesIn(kPathCases),
                         [](const ::testing::TestParamInfo<PathCase>& info) { return info.param.name; });

class CoherenceTest : public FrontDoorTest {
protected:
    void SetUp() override
    {
        FrontDoorTest::SetUp();
        Sim().SetCoherence(Coherence::kNone);
    }
};

// Two splits of one 16 KiB buffer whose boundary, byte 4000, falls inside a
// 64-byte line: the CPU writes one, the device the other.
class SharedLineSplitsTest : public CoherenceTest {
protected:
    static constexpr uint64_t kBoundary = 4000;

    void SetUp() override
    {
        CoherenceTest::SetUp();
        m_parent = Rgba(64);
        ASSERT_NE(m_parent, nullptr);
        ASSERT_EQ(m_parent->GetSize(), 4 * PAGE);
        m_a = CameraBufferOperator::SplitCamBuffer(m_parent, Region(0, kBoundary), "SplitA");
        m_b = CameraBufferOperator::SplitCamBuffer(m_parent, Region(kBoundary, BLength()), "SplitB");
        ASSERT_NE(m_a, nullptr);
        ASSERT_NE(m_b, nullptr);
    }

    void TearDown() override
    {
        m_a.reset();
        m_b.reset();
        m_parent.reset();
        CoherenceTest::TearDown();
    }

    uint64_t BLength() const { return 4 * PAGE - kBoundary; }
    int32_t Fd() const { return m_parent->GetSharedFd(); }

    BufferRef m_parent;
    BufferRef m_a;
    BufferRef m_b;
};

TEST_F(SharedLineSplitsTest, EachSplitsMaintenanceIsEnoughForItsOwnBytes)
{
    std::memset(Bytes(m_b), 0xB1, BLength());
    ASSERT_EQ(m_b->CacheClean(), OK);
    std::memset(Bytes(m_a), 0xA1, kBoundary);
    EXPECT_TRUE(Sim().DeviceRead(Fd(), kBoundary, BLength()) == std::vector<uint8_t>(BLength(), 0xB1));
    EXPECT_EQ(Sim().StaleDeviceReads(Fd()), 0u) << Sim().Dump();

    ASSERT_EQ(m_a->CacheClean(), OK);
    ASSERT_TRUE(Sim().DeviceWrite(Fd(), kBoundary, std::vector<uint8_t>(BLength(), 0xB2)));
    EXPECT_TRUE(Sim().CpuRead(Fd(), 0, kBoundary) == std::vector<uint8_t>(kBoundary, 0xA1));
    EXPECT_EQ(Sim().StaleCpuReads(Fd()), 0u) << Sim().Dump();
    ASSERT_EQ(m_b->CacheInvalidate(), OK);
    EXPECT_TRUE(Sim().CpuRead(Fd(), kBoundary, BLength()) == std::vector<uint8_t>(BLength(), 0xB2));
    EXPECT_EQ(Sim().CoherenceOf(Fd()).sharedLineHazards, 0u) << Sim().Dump();
}

TEST_F(SharedLineSplitsTest, TheCpuWritingOneWhileTheDeviceWritesTheOtherIsAHazard)
{
    std::memset(Bytes(m_a), 0xA3, kBoundary);
    ASSERT_TRUE(Sim().DeviceWrite(Fd(), kBoundary, std::vector<uint8_t>(BLength(), 0xB3)));
    ASSERT_EQ(m_b->CacheInvalidate(), OK);

    // The line loop cleans before it invalidates: the CPU's line, A's bytes
    // and B's old ones, goes over what the device wrote.
    EXPECT_EQ(Bytes(m_a)[kBoundary - 1], 0xA3);
    EXPECT_EQ(Bytes(m_b)[0], 0) << "the device's bytes of B in the shared line are lost";
    EXPECT_EQ(Bytes(m_b)[32], 0xB3) << "the next line is B's alone";
    EXPECT_EQ(Sim().CoherenceOf(Fd()).sharedLineHazards, 1u);
    EXPECT_NE(Sim().Dump().find("line 62, the CPU's buffer wrote bytes 3968-3999, the device's buffer wrote bytes "
                                "4000-4031"),
              std::string::npos)
        << Sim().Dump();
}

// The device had an earlier frame: a blackening that only reached the CPU's
// cache would leave it on screen.
TEST_F(CoherenceTest, BlackenBufferReachesTheDevice)
{
    BufferRef buffer = CameraBufferOperator::AllocCamBuffer(64, 64, FORMAT_NV21, USAGE_CPU, "Black");
    ASSERT_NE(buffer, nullptr);
    const uint64_t size = buffer->GetSize();
    std::memset(Bytes(buffer), 0x37, size);
    ASSERT_EQ(buffer->CacheClean(), OK);

    buffer->BlackenBuffer();
    std::vector<uint8_t> device = Sim().DeviceRead(buffer->GetSharedFd(), 0, size);
    ASSERT_EQ(device.size(), size);
    const uint64_t luma = 64u * buffer->GetStride();
    EXPECT_TRUE(std::all_of(device.begin(), device.begin() + luma, [](uint8_t b) { return b == 0x00; }));
    EXPECT_TRUE(std::all_of(device.begin() + luma, device.end(), [](uint8_t b) { return b == 0x80; }));
    EXPECT_EQ(Sim().StaleDeviceReads(buffer->GetSharedFd()), 0u);
}

// The serializer copies the CPU's view: the frame the device wrote is in the
// record after the buffer's invalidate, and the old one without it.
TEST_F(CoherenceTest, TheSerializerRecordsTheDevicesFrameOnceInvalidated)
{
    BufferRef buffer = CameraBufferOperator::AllocCamBuffer(64, 64, FORMAT_RGBA_8888, USAGE_CPU, "Serialized");
    ASSERT_NE(buffer, nullptr);
    const uint64_t size = buffer->GetSize();
    const std::vector<uint8_t> frame(size, 0xD4);
    ASSERT_TRUE(Sim().DeviceWrite(buffer->GetSharedFd(), 0, frame));
    auto serializer = buffer->GetSerializer();
    ASSERT_NE(serializer, nullptr);
    uint64_t recordSize = 0;
    serializer->GetSerializeSize(recordSize);
    auto record = [&] {
        std::vector<uint8_t> bytes(recordSize);
        zk::SerializeInfo info{bytes.data(), bytes.size(), 0};
        EXPECT_EQ(serializer->Serialize(info), 0);
        return std::vector<uint8_t>(bytes.end() - static_cast<std::ptrdiff_t>(size), bytes.end());
    };

    EXPECT_TRUE(record() == std::vector<uint8_t>(size, 0)) << "the CPU still holds the old frame";
    ASSERT_EQ(buffer->CacheInvalidate(), OK);
    EXPECT_TRUE(record() == frame);
}

}  // namespace
}  // namespace CambufTest
