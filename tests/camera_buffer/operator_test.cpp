/*
 * Calls the operator's functions for importing, splitting, cloning, packing and measuring buffers
 * with arguments on both sides of each limit, and checks what comes back. Refusals are often
 * checked twice, by the null result and by the log text, which includes the function name and the
 * number in angle brackets, so changing either in the library breaks these tests. Loops over a
 * table clear the log at the start of each round, or a message from an earlier case could satisfy
 * a later one. The last test compares the monitor's counts with the handles that are alive.
 */
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "camera_buffer_monitor_api.h"
#include "front_door_fixture.h"

namespace CambufTest {
namespace {

using HalCamera::CameraBufferOperator;
using HalCamera::SubBufInfo;

using OperatorTest = FrontDoorTest;

struct FdCase {
    int32_t fd;  // -2: a descriptor of a real buffer
    // Bytes asked for, before the library rounds them up to whole pages.
    uint32_t size;
    bool accepted;
};

// An import knows only a descriptor and a byte count. The size has to be positive but need not be
// a whole page.
TEST_F(OperatorTest, ImportTakesAnyOpenDescriptorAndAPositiveSize)
{
    BufferRef source = Rgba(16);
    const FdCase cases[] = {{-2, 1, true},
                            {-2, PAGE, true},
                            {-1, PAGE, false},
                            {-2, 0, false},
                            {std::numeric_limits<int32_t>::min(), PAGE, false}};
    for (const FdCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.fd) + " " + std::to_string(c.size));
        m_log.Clear();
        int32_t fd = (c.fd == -2) ? source->GetSharedFd() : c.fd;
        BufferRef imported = CameraBufferOperator::AllocCamBufferByFd(fd, c.size, "Imported");
        EXPECT_EQ(imported != nullptr, c.accepted);
        if (c.accepted) {
            // Requests for 1 byte and for a full page both end up as one page. No layout comes
            // with a descriptor, so the width stays 0.
            EXPECT_EQ(imported->GetSize(), PAGE);
            EXPECT_EQ(imported->GetWidth(), 0u);
        } else {
            EXPECT_TRUE(m_log.Contains("AllocCamBufferByFd<71>: [CBA]AllocCamBufferByFd param error"));
        }
    }
    // The accepted imports have been released by now, and releasing them must not have closed the
    // descriptor that still belongs to the source.
    EXPECT_TRUE(IsOpen(source->GetSharedFd()));
}

TEST_F(OperatorTest, ImportOfADescriptorThatCannotBeMappedReturnsNothing)
{
    // A closed number is not negative, so it passes the parameter check and fails only when the
    // memory is mapped. That is why a different message is expected here.
    int32_t closed = ::dup(0);
    ::close(closed);
    EXPECT_EQ(CameraBufferOperator::AllocCamBufferByFd(closed, PAGE, "Closed"), nullptr);
    EXPECT_TRUE(m_log.Contains("CameraBuffer<88>: [CBA]camerabuffer mapapva fail"));
}

// A mapping past the end of the memory would fault on its first touch.
TEST_F(OperatorTest, ImportOfMoreBytesThanTheDescriptorHoldsReturnsNothing)
{
    BufferRef source = Rgba(16);
    uint32_t size = static_cast<uint32_t>(source->GetSize());
    // One byte more is rounded up to a whole page more before the comparison: with a 4096-byte
    // source, 4097 becomes 8192, and that rounded figure is the one logged.
    EXPECT_EQ(CameraBufferOperator::AllocCamBufferByFd(source->GetSharedFd(), size + 1, "Larger"), nullptr);
    EXPECT_TRUE(m_log.Contains("CameraBuffer<85>: [CBA]size(" + std::to_string(size + PAGE) +
                               ") is larger than the descriptor(" + std::to_string(size) + ")"));
    // The exact size is still accepted, which pins the limit from the other side.
    EXPECT_NE(CameraBufferOperator::AllocCamBufferByFd(source->GetSharedFd(), size, "Exact"), nullptr);
}

struct SplitCase {
    const char* name;
    uint64_t offset;
    uint64_t size;
    bool accepted;
};

TEST_F(OperatorTest, ARegionMustLieInsideItsSource)
{
    BufferRef source = Rgba(64);
    const uint64_t total = source->GetSize();
    // With total = 16384, "one byte too long" ends at 16385. The two wrapping rows would pass a
    // plain sum check: UINT64_MAX - 8 + 16 wraps to 7, and 8 + UINT64_MAX - 4 wraps to 3.
    const SplitCase cases[] = {
        {"whole source", 0, total, true},
        {"last page", total - PAGE, PAGE, true},
        {"starts at the end", total, 1, false},
        {"one byte too long", PAGE, total - PAGE + 1, false},
        {"empty", 0, 0, false},
        {"sum wraps 64 bits", UINT64_MAX - 8, 16, false},
        {"size wraps with the offset", 8, UINT64_MAX - 4, false},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_log.Clear();
        BufferRef region = CameraBufferOperator::SplitCamBuffer(source, Region(c.offset, c.size), "Region");
        EXPECT_EQ(region != nullptr, c.accepted);
        // The message must appear exactly when the region is refused, so an accepted split that
        // still logs an error fails too.
        EXPECT_EQ(m_log.Contains("SplitCamBuffer<102>: [CBA]Invalild split input!"), !c.accepted);
    }
}

// The region's offset is kept in 32 bits: one that does not fit is refused.
TEST_F(OperatorTest, ARegionOffsetBeyondThirtyTwoBitsIsRefused)
{
    auto huge = std::make_shared<FakeCameraBuffer>();
    huge->size = 1ULL << 34;
    EXPECT_EQ(CameraBufferOperator::SplitCamBuffer(huge, Region(1ULL << 32, PAGE), "Far"), nullptr);
    BufferRef near = CameraBufferOperator::SplitCamBuffer(huge, Region(UINT32_MAX - PAGE, PAGE), "Near");
    ASSERT_NE(near, nullptr);
    EXPECT_EQ(near->GetOffset(), UINT32_MAX - PAGE);
    near.reset();
    // The source now starts 8192 bytes into its own memory, and a region's offset counts from
    // there. UINT32_MAX - 4096 + 8192 no longer fits in 32 bits, while UINT32_MAX - 12288 + 8192
    // gives UINT32_MAX - 4096, which does.
    huge->offset = 2 * PAGE;
    EXPECT_EQ(CameraBufferOperator::SplitCamBuffer(huge, Region(UINT32_MAX - PAGE, PAGE), "Past"), nullptr);
    BufferRef fits = CameraBufferOperator::SplitCamBuffer(huge, Region(UINT32_MAX - 3 * PAGE, PAGE), "Fits");
    ASSERT_NE(fits, nullptr);
    EXPECT_EQ(fits->GetOffset(), UINT32_MAX - PAGE);
}

TEST_F(OperatorTest, ALaidOutRegionIsCheckedWithTheSizeItWillHave)
{
    BufferRef source = Rgba(64);  // 16384 bytes
    const uint64_t total = source->GetSize();
    SubBufInfo small{4, 4, FORMAT_RGBA_8888, USAGE_CPU, 0};
    uint64_t unrounded = CameraBufferOperator::CalcImageSize(4, 4, FORMAT_RGBA_8888, USAGE_CPU);
    // The tail case needs an image smaller than a page; if the layout ever filled one, rounding
    // would change nothing and the next check would prove nothing.
    ASSERT_LT(unrounded, PAGE);

    small.offset = total - unrounded;  // fits unrounded, not as the page it becomes
    EXPECT_EQ(CameraBufferOperator::SplitCamBufferEx(source, small, "Tail"), nullptr);
    EXPECT_TRUE(m_log.Contains("SplitCamBufferEx<121>: [CBA]Invalild splitex input! split size(4096)"));

    // Exactly one page before the end is the last offset at which the rounded region still fits.
    small.offset = total - PAGE;
    BufferRef tail = CameraBufferOperator::SplitCamBufferEx(source, small, "Tail");
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(tail->GetSize(), PAGE);
    EXPECT_EQ(tail->GetApva(), Bytes(source) + total - PAGE);

    m_log.Clear();
    // A format without a layout has size 0, and the split is refused on that size, as the logged 0
    // shows.
    SubBufInfo unknown{4, 4, 0xDEAD, USAGE_CPU, 0};
    EXPECT_EQ(CameraBufferOperator::SplitCamBufferEx(source, unknown, "Unknown"), nullptr);
    EXPECT_TRUE(m_log.Contains("SplitCamBufferEx<121>: [CBA]Invalild splitex input! split size(0)"));
}

// The log is not cleared between the three calls. Each expected text names its own function, so
// one call's message cannot stand for another's.
TEST_F(OperatorTest, NoSourceNoBuffer)
{
    EXPECT_EQ(CameraBufferOperator::CloneCamBuffer(nullptr, "Clone"), nullptr);
    EXPECT_TRUE(m_log.Contains("CloneCamBuffer<88>: inBuffer == nullptr is true, return nullptr!"));
    EXPECT_EQ(CameraBufferOperator::SplitCamBuffer(nullptr, Region(0, PAGE), "Split"), nullptr);
    EXPECT_TRUE(m_log.Contains("SplitCamBuffer<95>: bulkBuffer == nullptr is true, return nullptr!"));
    EXPECT_EQ(CameraBufferOperator::SplitCamBufferEx(nullptr, {1, 1, FORMAT_RGBA_8888, 0, 0}, "SplitEx"), nullptr);
    EXPECT_TRUE(m_log.Contains("SplitCamBufferEx<112>: bulkBuffer == nullptr is true, return nullptr!"));
}

// A null check on the result tells a caller nothing after packing. Whether there is memory shows
// only in the CPU address.
TEST_F(OperatorTest, PackingAlwaysGivesABuffer)
{
    Description empty;
    BufferRef packed = CameraBufferOperator::PackCamBuffer(empty, "Empty");
    ASSERT_NE(packed, nullptr);
    EXPECT_EQ(packed->GetSharedFd(), -1);
    EXPECT_EQ(packed->GetApva(), nullptr);
}

TEST_F(OperatorTest, StrideAndSizeAreNeitherRoundedNorLimited)
{
    uint32_t stride = CameraBufferOperator::CalcImageStride(100, 1, FORMAT_RGBA_8888, 0);
    EXPECT_NE(stride, 0u);
    // Forty times 100 rows do not change the stride, which depends on the width and not on the
    // height.
    EXPECT_EQ(CameraBufferOperator::CalcImageStride(100, 4000, FORMAT_RGBA_8888, 0), stride);
    uint64_t size = CameraBufferOperator::CalcImageSize(4, 4, FORMAT_RGBA_8888, 0);
    EXPECT_NE(size, 0u);
    // The raw image size is not a multiple of a page, unlike the size of an allocated buffer. Code
    // that cuts regions must round it up itself.
    EXPECT_NE(size % PAGE, 0u);
    EXPECT_EQ(CameraBufferOperator::CalcImageSize(4, 4, 0xDEAD, 0), 0u);
    EXPECT_EQ(CameraBufferOperator::CalcImageStride(4, 4, 0xDEAD, 0), 0u);
}

TEST_F(OperatorTest, TheMonitorCountsWhatTheFrontDoorHandsOut)
{
    using HalCamera::CameraBufferMonitorApi;
    // The byte total is compared with its value at the start, not with zero.
    uint64_t bytesBefore = CameraBufferMonitorApi::GetTotalAllocSize();
    BufferRef buffer = Rgba(64);
    BufferRef region = CameraBufferOperator::SplitCamBuffer(buffer, Region(0, PAGE), "Region");
    HalCamera::MonitorLiveRecords records = CameraBufferMonitorApi::GetLiveRecords();
    // The region counts as a buffer of its own, and the split adds one set: 2 + 1 = 3 records for
    // two handles.
    EXPECT_EQ(records.buffers, 2u);
    EXPECT_EQ(records.splitSets, 1u);
    EXPECT_EQ(records.Total(), 3u);
    EXPECT_GE(CameraBufferMonitorApi::GetTotalAllocSize(), bytesBefore + buffer->GetSize());
    m_log.Clear();
    CameraBufferMonitorApi::DumpMonitorLog();
    EXPECT_TRUE(m_log.Contains("|Test"));
    region.reset();
    buffer.reset();
    // Once both handles are gone no record may remain, and the byte total must be back where it
    // began.
    EXPECT_EQ(CameraBufferMonitorApi::GetLiveRecords().Total(), 0u);
    EXPECT_EQ(CameraBufferMonitorApi::GetTotalAllocSize(), bytesBefore);
}

}  // namespace
}  // namespace CambufTest
