// The graphics handle of a split or a clone: its device address and its size
// describe the same bytes, the region's own.
#include <cstring>

#include <gtest/gtest.h>

#include "front_door_fixture.h"
#include "buffer_handle.h"
#include "camera_handle_adapter.h"

namespace CambufTest {
namespace {

using HalCamera::CameraBufferOperator;
using HalCamera::CameraHandleAdapter;

// Checks that a graphics handle made from part of a buffer names that part and not the whole root.
// A split two pages long, starting one page into the root, and a clone of that split are each
// converted, then two words of the raw handle are compared with the region. The conversion has to
// run before the addresses are read, because GetIova is called here with false and so only reports
// what is already mapped.
constexpr size_t DEVICE_ADDRESS_WORD = 124;
constexpr size_t SIZE_WORD = 128;

uint32_t Word(const BufferHandle* handle, size_t offset)
{
    uint32_t word = 0;
    std::memcpy(&word, reinterpret_cast<const uint8_t*>(handle) + offset, sizeof(word));
    return word;
}

using RegionHandleTest = FrontDoorTest;

TEST_F(RegionHandleTest, ASplitOrACloneCarriesItsOwnDeviceAddressAndSize)
{
    BufferRef root = Rgba(64);
    BufferRef split = CameraBufferOperator::SplitCamBuffer(root, Region(PAGE, 2 * PAGE), "Split");
    BufferRef clone = CameraBufferOperator::CloneCamBuffer(split, "Clone");
    ASSERT_NE(clone, nullptr);
    for (const BufferRef& region : {split, clone}) {
        SCOPED_TRACE(region->GetRequestorName());
        BufferHandle* handle = CameraHandleAdapter::ConvertHandleFromHalBuffer(region, "Handle");
        ASSERT_NE(handle, nullptr);
        uint64_t iova = region->GetIova(256, 0, false);
        ASSERT_NE(iova, 0u) << "the conversion maps the root on the default device";
        EXPECT_EQ(iova, root->GetIova(256, 0, false) + PAGE);
        // The handle holds only the low 32 bits of the address.
        EXPECT_EQ(Word(handle, DEVICE_ADDRESS_WORD), static_cast<uint32_t>(iova));
        EXPECT_EQ(Word(handle, SIZE_WORD), 2 * PAGE);
    }
    // Split and clone both use the root's mapping, so two conversions leave one.
    EXPECT_EQ(Sim().MappingCount(), 1u);
}

}  // namespace
}  // namespace CambufTest
