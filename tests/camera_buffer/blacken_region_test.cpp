// Blackening a 16-bit 4:2:0 region cut from another buffer: its planes are
// its own geometry's, not the layout its parent was given.
#include <cstring>

#include <gtest/gtest.h>

#include "front_door_fixture.h"

namespace CambufTest {
namespace {

using HalCamera::CameraBufferOperator;
using HalCamera::FORMAT_P010_CRCB;

struct RegionCase {
    const char* name;
    uint32_t parentFormat;
};

// Runs once with a parent of the region's own format and once with an RGBA parent, so a chroma
// start taken from the parent's layout would show up as a mismatch.
class BlackenRegionTest : public FrontDoorTest, public ::testing::WithParamInterface<RegionCase> {};

TEST_P(BlackenRegionTest, ChromaStartsAfterTheRegionsLumaAndNothingOutsideIsWritten)
{
    BufferRef parent = CameraBufferOperator::AllocCamBuffer(64, 128, GetParam().parentFormat, USAGE_CPU, "Parent");
    ASSERT_NE(parent, nullptr);
    const uint64_t total = parent->GetSize();
    // The fill is nonzero in every byte, so a sample that blackening misses, or one it writes
    // outside the region, can be told from black.
    std::memset(Bytes(parent), 0x11, total);
    // 8 rows of 64 two-byte samples: 1 KiB of luma, then 512 bytes of chroma.
    constexpr uint32_t ROWS = 8;
    constexpr uint32_t STRIDE = 64;
    BufferRef region = CameraBufferOperator::SplitCamBuffer(
        parent, {64, ROWS, FORMAT_P010_CRCB, USAGE_CPU, STRIDE, PAGE, PAGE, 0}, "Region");
    ASSERT_NE(region, nullptr);
    region->BlackenBuffer();

    const uint64_t luma = 2ULL * ROWS * STRIDE;
    // Reads through the parent, because the region's own pointer could not show a stray write
    // before or after it.
    const uint8_t* bytes = Bytes(parent);
    for (uint64_t i = 0; i < total; i += 2) {
        uint16_t sample = 0;
        std::memcpy(&sample, bytes + i, sizeof(sample));
        uint16_t expected = 0x1111;
        if (i >= PAGE && i < 2 * PAGE) {
            uint64_t at = i - PAGE;
            // Within the region, offsets 0 to 1023 are black luma, 1024 to 1535 neutral chroma,
            // and the rest of the page past the picture is expected to be zero as well.
            expected = (at >= luma && at < luma + luma / 2) ? 0x8000 : 0;
        }
        ASSERT_EQ(sample, expected) << "byte " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Parents, BlackenRegionTest,
                         ::testing::Values(RegionCase{"ofA16BitBuffer", FORMAT_P010_CRCB},
                                           RegionCase{"ofAnRgbaBuffer", 261}),
                         [](const ::testing::TestParamInfo<RegionCase>& info) { return info.param.name; });

}  // namespace
}  // namespace CambufTest
