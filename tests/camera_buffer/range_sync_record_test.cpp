// Ranges of 5 MiB and more go to the driver, which finds their pages by
// descriptor and offset: the record names the descriptor's first byte and the
// range's offset inside the descriptor.
#include <gtest/gtest.h>

#include "camera_buffer_status.h"
#include "front_door_fixture.h"
#include "memory/camera_cache.h"

namespace CambufTest {
namespace {

using HalCamera::CameraBufferOperator;
using HalCamera::OK;

constexpr uint64_t MIB = 1024 * 1024;
// Taken from the library's own limit, so the cases move with it if the threshold changes.
constexpr uint64_t DRIVER_LENGTH = HalCamera::CameraCache::DIRECT_MAINTENANCE_LIMIT;

using RangeSyncRecordTest = FrontDoorTest;

struct RangeCase {
    const char* name;
    uint64_t regionOffset;  // 0: the root itself
    uint64_t rangeOffset;
};

TEST_F(RangeSyncRecordTest, TheRecordNamesTheDescriptorsStartAndTheRangesOffsetInIt)
{
    BufferRef root = CameraBufferOperator::AllocCamBuffer(1280, 2048, FORMAT_RGBA_8888, USAGE_CPU, "Root");  // 10 MiB
    ASSERT_NE(root, nullptr);
    // The offset expected in the record is the sum of both columns: 8192 for the root, 1 MiB +
    // 4096 for the second row, 1 MiB for the last.
    const RangeCase cases[] = {
        {"the root", 0, 2 * PAGE},
        {"a region at 1 MiB", 1 * MIB, PAGE},
        {"a region at 1 MiB, whole", 1 * MIB, 0},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The region is one page longer than the synced range, so a range that starts at PAGE ends
        // exactly at the region's end.
        BufferRef buffer = (c.regionOffset == 0) ? root
                                                 : CameraBufferOperator::SplitCamBuffer(
                                                       root, Region(c.regionOffset, DRIVER_LENGTH + PAGE), "Region");
        ASSERT_NE(buffer, nullptr);
        // Read afresh for each row, because the root and its regions are counted under the root's
        // descriptor and the count grows from row to row.
        const uint64_t syncs = Sim().LocalSyncCount(root->GetSharedFd());
        ASSERT_EQ(buffer->CacheCleanLocal(c.rangeOffset, DRIVER_LENGTH), OK);
        EXPECT_EQ(Sim().LocalSyncCount(root->GetSharedFd()), syncs + 1);
        DevSim::Abi::CamBufRecord record = Sim().LastDriverRecord(DevSim::Request::kSyncLocalCache);
        // Stays the root's first byte for a region too; the region's own start goes into quad32.
        EXPECT_EQ(record.quad24, reinterpret_cast<uintptr_t>(Bytes(root)));
        EXPECT_EQ(record.quad32, c.regionOffset + c.rangeOffset);
        EXPECT_EQ(record.quad40, DRIVER_LENGTH);
    }
}

TEST_F(RangeSyncRecordTest, ALargeRegionsWholeMaintenanceGoesToTheDriverWithItsOffset)
{
    BufferRef root = CameraBufferOperator::AllocCamBuffer(1280, 2048, FORMAT_RGBA_8888, USAGE_CPU, "Root");
    // Covers the bytes from 2 MiB to 7 MiB of the 10 MiB root.
    BufferRef packed =
        CameraBufferOperator::PackCamBuffer(Description::Of(root, 2 * MIB, DRIVER_LENGTH), "PackedAtOffset");
    ASSERT_NE(packed, nullptr);
    ASSERT_EQ(packed->CacheInvalidate(), OK);
    DevSim::Abi::CamBufRecord record = Sim().LastDriverRecord(DevSim::Request::kSyncLocalCache);
    // The description carries a duplicate descriptor, so the test doesn't presume where it is
    // mapped: base plus offset must give the buffer's address, and the next check fixes the offset
    // and with it the base.
    EXPECT_EQ(record.quad24 + record.quad32, reinterpret_cast<uintptr_t>(packed->GetApva()));
    EXPECT_EQ(record.quad32, 2 * MIB);
    EXPECT_EQ(record.word16, DevSim::Abi::kSyncInvalidate);
}

}  // namespace
}  // namespace CambufTest
