// The device addresses of a buffer that lies at an offset: whatever size the
// caller names, the mapping behind the address covers the buffer's bytes.
#include <vector>

#include <gtest/gtest.h>

#include "front_door_fixture.h"

namespace CambufTest {
namespace {

using HalCamera::CameraBufferOperator;

constexpr uint32_t ISP_DEVICE = 258;
constexpr uint32_t ISP_DEVICE_INDEX = 2;
constexpr uint64_t KIB = 1024;

class RegionAddressTest : public FrontDoorTest {
protected:
    // The one mapping of a device; fails the test when there is not exactly one.
    DevSim::IommuMapping OnlyMapping(uint32_t deviceIndex)
    {
        std::vector<DevSim::IommuMapping> mappings = Sim().Mappings(deviceIndex);
        EXPECT_EQ(mappings.size(), 1u);
        return mappings.empty() ? DevSim::IommuMapping{} : mappings[0];
    }
};

struct SizedRequest {
    const char* name;
    uint32_t size;
};

// The bytes [address, address + size) of every region lie inside the mapping.
TEST_F(RegionAddressTest, ASizedRequestOfASplitMapsItsWholeRoot)
{
    for (const SizedRequest& request : {SizedRequest{"size 0", 0}, SizedRequest{"one page", 4096},
                                        SizedRequest{"the split's size", 64 * KIB}}) {
        SCOPED_TRACE(request.name);
        BufferRef root = Rgba(1024);  // 256 KiB
        ASSERT_EQ(root->GetSize(), 256 * KIB);
        BufferRef split = CameraBufferOperator::SplitCamBuffer(root, Region(32 * KIB, 64 * KIB), "Split");
        ASSERT_NE(split, nullptr);
        uint64_t iova = split->GetIova(ISP_DEVICE, request.size, true);
        ASSERT_NE(iova, 0u);
        DevSim::IommuMapping mapping = OnlyMapping(ISP_DEVICE_INDEX);
        EXPECT_EQ(mapping.length, root->GetSize());
        EXPECT_EQ(iova, mapping.iova + 32 * KIB);
        EXPECT_EQ(root->GetIova(ISP_DEVICE, 0, false), mapping.iova);
        // A later request of the root itself reuses the same whole mapping.
        EXPECT_EQ(root->GetIova(ISP_DEVICE, 4096, true), mapping.iova);
        EXPECT_EQ(Sim().MappingCount(), 1u);
    }
}

TEST_F(RegionAddressTest, APackedBufferAtAnOffsetMapsUpToItsEnd)
{
    BufferRef source = Rgba(1024);
    BufferRef packed =
        CameraBufferOperator::PackCamBuffer(Description::Of(source, 64 * KIB, 128 * KIB), "PackedAtOffset");
    ASSERT_NE(packed, nullptr);
    uint64_t iova = packed->GetIova(ISP_DEVICE, 4096, true);
    ASSERT_NE(iova, 0u);
    DevSim::IommuMapping mapping = OnlyMapping(ISP_DEVICE_INDEX);
    EXPECT_EQ(mapping.iova + 64 * KIB, iova);
    EXPECT_GE(mapping.length, 64 * KIB + 128 * KIB);
}

}  // namespace
}  // namespace CambufTest
