// Camera formats and usages in the graphics allocator's terms.
#include <gtest/gtest.h>

#include "adapter/gralloc_info_adapter.h"
#include "log_fixture.h"

namespace CambufTest {
namespace {

using HalCamera::GrallocInfoAdapter;

// Needs only the captured log: the conversions work on plain numbers, and no buffer is allocated.
class GrallocInfoAdapterTest : public LogFixture {};

TEST_F(GrallocInfoAdapterTest, EveryCameraFormatOfTheTableHasItsGraphicsFormat)
{
    // Pairs of camera format and graphics format. Several camera formats may share one graphics
    // format, as 269, 796 and 797 do with 25, so the table cannot be read backwards.
    const std::pair<uint32_t, int32_t> table[] = {
        {261, 12}, {262, 11},  {263, 20}, {264, 13}, {265, 768}, {266, 34}, {267, 3},
        {272, 22}, {269, 25},  {796, 25}, {797, 25}, {513, 24},  {281, 24}, {514, 28},
        {282, 30}, {268, 769}, {257, 38}, {258, 38}, {276, 770}, {771, 36}, {770, 35},
    };
    for (const auto& entry : table) {
        EXPECT_EQ(GrallocInfoAdapter::ConvertFormatFromHal(entry.first, 0, "Table"), entry.second) << entry.first;
    }
    // The warning is checked once for the whole table, since a single unmatched format would leave
    // it in the log.
    EXPECT_FALSE(m_log.Contains("can not find"));
}

TEST_F(GrallocInfoAdapterTest, AFormatWithoutCounterpartIsZeroAndNamed)
{
    // Zero is the answer for a format with no match, so callers can tell it from the table's
    // results, none of which is zero. The log names the format and the requestor.
    EXPECT_EQ(GrallocInfoAdapter::ConvertFormatFromHal(259, 0x4000, "Probe"), 0);
    EXPECT_TRUE(m_log.Contains("ConvertFormatFromHal<103>: [CBA]can not find matched src format(259) name(Probe)"));
}

// One camera usage, the graphics usage it must become, and the text expected in the log if bits
// are left over.
struct UsageCase {
    const char* name;
    uint64_t camera;
    uint64_t graphics;
    const char* warning;  // nullptr: none
};

class UsageConversionTest : public GrallocInfoAdapterTest, public ::testing::WithParamInterface<UsageCase> {};

// Bits that cannot be mapped do not fail the conversion: the mapped part is still returned, and
// the remainder appears only in the log.
TEST_P(UsageConversionTest, MapsEachBitAndNamesTheRest)
{
    EXPECT_EQ(GrallocInfoAdapter::ConvertUsageFromHal(GetParam().camera, "Probe"), GetParam().graphics);
    if (GetParam().warning != nullptr) {
        EXPECT_TRUE(m_log.Contains(GetParam().warning)) << GetParam().warning;
    } else {
        EXPECT_FALSE(m_log.Contains("unsupported usage"));
    }
}

// The last case combines the rules. Bit 0x4000 becomes bit 57 and 0x1 becomes 0x21, while 0x1000
// is accepted without adding anything. Only bit 42 is left, so the warning names 0x40000000000 and
// not the whole usage. The case acceptedAlone shows that such silent bits give 0 with no warning.
INSTANTIATE_TEST_SUITE_P(
    Usages, UsageConversionTest,
    ::testing::Values(UsageCase{"cpuRead", 0x1, 0x21, nullptr}, UsageCase{"cpuWrite", 0x2, 0x2, nullptr},
                      UsageCase{"bit4", 0x10, 0x4000, nullptr}, UsageCase{"bit5", 0x20, 0x2000, nullptr},
                      UsageCase{"bit6", 0x40, 0x1000, nullptr}, UsageCase{"bit8", 0x100, 0x400, nullptr},
                      UsageCase{"bit9", 0x200, 0x200, nullptr}, UsageCase{"bit11", 0x800, 1ULL << 58, nullptr},
                      UsageCase{"compressed", 0x4000, 1ULL << 57, nullptr},
                      UsageCase{"acceptedAlone", 0x200FF01000ULL, 0, nullptr},
                      UsageCase{"unsupported", 0x8, 0,
                                "ConvertUsageFromHal<123>: [CBA]unsupported usage. remain usage(0x8) name(Probe)"},
                      UsageCase{"mixed", 0x4000 | 0x1 | 0x1000 | (1ULL << 42), (1ULL << 57) | 0x21,
                                "remain usage(0x40000000000) name(Probe)"}),
    [](const ::testing::TestParamInfo<UsageCase>& info) { return info.param.name; });

}  // namespace
}  // namespace CambufTest
