// The layout of every calculator family as Calc stores it and as GetStride
// and GetSize answer it.
#include <gtest/gtest.h>

#include "case_name.h"
#include "layout_test_support.h"
#include "platform_fixture.h"

namespace CambufTest {
namespace {

// Runs the layout calculator over a table of codes, sizes and usages and checks both ways it
// answers: what Calc stores in an ImageProperty and what GetStride and GetSize return.
// LAYOUT_CASES feeds both parameterised suites, with Page supplying the rounding that Calc adds
// and the getters leave out. The rule tests after them cover what a table row cannot show: two
// codes whose getters disagree with Calc, log lines, chroma that must end inside the buffer, and
// sizes of 0 returned with status OK.
constexpr uint64_t NA = 0x800;
// Bit 12, which a rule test further down is about. For code 269 it coarsens the row alignment, so
// width 1921 gives a stride of 2048 in place of 1984.
constexpr uint64_t ALG = 0x1000;
// This bit or the next one cuts spare rows at the end of a 4:2:0 buffer: code 269 at 1920x1080
// drops from 3133440 bytes, which is 1920 x 1088 x 3 / 2, to 3112320.
constexpr uint64_t NO_DSS = 0x10;
constexpr uint64_t NO_DSS_B = 0x20;
// Rounds the luma rows up to a multiple of 16 before chroma starts: for code 269, 1081 rows put it
// at 1920 x 1088 = 2088960 and not at 1920 x 1081 = 2075520.
constexpr uint64_t HA = 0x8000000000;
// Adds two rows to the fixed-ratio compressed raw codes: 781 goes from 2592000 to 2596800 bytes,
// which is 2 x 2400 more.
constexpr uint64_t EXTRA_ROWS = 0x200000000;
// Raw depth bits. A block-compressed code needs exactly one of them; with none or two, the part of
// its size that depends on the depth is 0.
constexpr uint64_t RAW10 = 0x1000000;
constexpr uint64_t RAW12 = 0x2000000;
constexpr uint64_t RAW14 = 0x4000000;

// Expected numbers for one case. The trailing members default to 0 or empty, so a one-plane row
// lists just stride, byte stride and size.
struct Layout {
    uint32_t stride;
    uint32_t byteStride;
    uint64_t size;  // the calculator's, before Calc rounds it to 4096
    // Semi-planar rows give U and V the same stride and offset, since both describe the one
    // interleaved chroma plane; planar rows give each its own offset.
    uint32_t uStride = 0;
    uint32_t vStride = 0;
    uint32_t uOffset = 0;
    uint32_t vOffset = 0;
    // Plane starts in bytes, filled for the raw 16-bit and side-plane families and empty for the
    // rest. A start may equal the size: code 274 at 1920x1080 has {0, 4147200} and size 4147200,
    // so its second plane is empty.
    std::vector<uint32_t> offsetVec = {};
};

// The name becomes part of the test's name through CaseName, so it must be unique within the table
// and hold just letters, digits and underscores, as GoogleTest requires.
struct LayoutCase {
    const char* name;
    uint32_t format;
    uint32_t width;
    uint32_t height;
    uint64_t usage;
    Layout expected;
};

using CambufTest::operator<<;

// clang-format off
const LayoutCase LAYOUT_CASES[] = {
    // name                          code  width height usage        stride byteStride size      uStride vStride uOffset   vOffset  offsetVec
    // One plane, B bytes per pixel.
    {"Rgba1000",                     261, 1000, 1080, 0,             {1024, 4096,  4423680}},
    {"Rgba1000NotAligned",           261, 1000, 1080, NA,            {1000, 4000,  4320000}},
    {"Rgba1100",                     261, 1100, 1080, 0,             {1152, 4608,  4976640}},
    {"Rgba1100Algorithm",            261, 1100, 1080, ALG,           {1120, 4480,  4838400}},
    {"RgbaNoDss",                    261, 1000, 1081, NO_DSS,        {1024, 4096,  4427776}},
    {"RgbaNoDssHeightAligned",       261, 1000, 1081, NO_DSS | HA,   {1024, 4096,  4440064}},
    {"Rgbx1080p",                    262, 1920, 1080, 0,             {1920, 7680,  8294400}},
    {"Bgra1080p",                    263, 1920, 1080, 0,             {1920, 7680,  8294400}},
    {"Rgba266_1080p",                266, 1920, 1080, 0,             {1920, 7680,  8294400}},
    {"Rgba774_1080p",                774, 1920, 1080, 0,             {1920, 7680,  8294400}},
    {"Rgb888_1080p",                 264, 1920, 1080, 0,             {1962, 5888,  6359040}},
    {"Rgb888Rows1084",               264, 1920, 1084, 0,             {1962, 5888,  6406144}},
    {"Rgb888Rows1081",               264, 1920, 1081, 0,             {1962, 5888,  6364928}},
    {"Rgba16",                       265, 1000, 1081, 0,             {1024, 8192,  8863744}},
    {"Rgb565",                       267, 1000, 1081, 0,             {1024, 2048,  2228224}},
    {"Yuv273_1080p",                 273, 1920, 1080, 0,             {1920, 3840,  4147200}},
    {"Yuv773_1080p",                 773, 1920, 1080, 0,             {1920, 3840,  4147200}},
    {"Y8",                           277, 1000, 1081, 0,             {1024, 1024,  1114112}},
    {"Rgb48_1080p",                  801, 1920, 1080, 0,             {1962, 11776, 12718080}},
    // Opaque blocks and the unaligned 8-bit plane.
    {"Blob",                         257, 1000, 1,    0,             {1000, 1000,  1000}},
    {"BlobTwoRows",                  257, 1000, 2,    0,             {1000, 1000,  0}},
    {"Opaque",                       259, 100,  1,    0,             {100,  100,   100}},
    {"OpaqueTwoRows",                259, 100,  3,    0,             {100,  100,   0}},
    {"Y8Unaligned",                  769, 1001, 3,    0,             {1001, 1001,  3003}},
    // 8-bit 4:2:0 semi-planar.
    {"Nv21_1080p",                   269, 1920, 1080, 0,             {1920, 1920,  3133440, 1920, 1920, 2073600, 2073600}},
    {"Nv21NoDss",                    269, 1920, 1080, NO_DSS,        {1920, 1920,  3112320, 1920, 1920, 2073600, 2073600}},
    {"Nv21NoDssB",                   269, 1920, 1080, NO_DSS_B,      {1920, 1920,  3112320, 1920, 1920, 2073600, 2073600}},
    {"Nv21NoDssAlgorithm",           269, 1920, 1080, NO_DSS | ALG,  {1920, 1920,  3179520, 1920, 1920, 2073600, 2073600}},
    {"Nv21Rows1081",                 269, 1920, 1081, 0,             {1920, 1920,  3133440, 1920, 1920, 2075520, 2075520}},
    {"Nv21HeightAligned",            269, 1920, 1081, HA,            {1920, 1920,  3133440, 1920, 1920, 2088960, 2088960}},
    {"Nv21Odd",                      269, 1921, 1079, 0,             {1984, 1984,  3237888, 1984, 1984, 2140736, 2140736}},
    {"Nv21OddNotAligned",            269, 1921, 1079, NA,            {1921, 1921,  3110099, 1921, 1921, 2072759, 2072759}},
    {"Nv21OddAlgorithm",             269, 1921, 1079, ALG,           {2048, 2048,  3333120, 2048, 2048, 2209792, 2209792}},
    {"Nv21_4000x3000",               269, 4000, 3000, 0,             {4032, 4032,  18192384, 4032, 4032, 12096000, 12096000}},
    {"Nv12_281",                     281, 1920, 1080, 0,             {1920, 1920,  3133440, 1920, 1920, 2073600, 2073600}},
    {"Nv12_513",                     513, 1920, 1080, 0,             {1920, 1920,  3133440, 1920, 1920, 2073600, 2073600}},
    {"Nv12_796",                     796, 1920, 1080, 0,             {1920, 1920,  3133440, 1920, 1920, 2073600, 2073600}},
    {"Nv21Doubled",                  797, 1920, 1080, 0,             {1920, 1920,  6266880, 1920, 1920, 2073600, 2073600}},
    // 4:2:0 semi-planar, 2-byte samples.
    {"P010_1080p",                   770, 1920, 1080, 0,             {1920, 3840,  6236160, 3840, 3840, 4147200, 4147200}},
    {"P010Odd",                      770, 1921, 1080, 0,             {1984, 3968,  6444032, 3968, 3968, 4285440, 4285440}},
    {"P010Algorithm",                770, 1920, 1080, ALG,           {1920, 3840,  6220800, 3840, 3840, 4147200, 4147200}},
    {"P010HeightAligned",            770, 1920, 1081, HA,            {1920, 3840,  6266880, 3840, 3840, 4177920, 4177920}},
    {"P010_771NotAligned",           771, 1920, 1080, NA,            {1920, 3840,  6224640, 3840, 3840, 4147200, 4147200}},
    // 8-bit 4:2:0 planar.
    {"Yv12_1080p",                   271, 1920, 1080, 0,             {1920, 1920,  3110400, 960,  960,  2592000, 2073600}},
    {"Yv12OddWidth",                 271, 1000, 1082, 0,             {1008, 1008,  1644640, 512,  512,  1367648, 1090656}},
    {"I420_1080p",                   514, 1920, 1080, ALG | NA,      {1920, 1920,  3110400, 960,  960,  2073600, 2592000}},
    // Other 8- and 16-bit planes.
    {"Y16",                          278, 1000, 1080, NA,            {1008, 2016,  2177280}},
    {"Y8Ext16_1080p",                792, 1920, 1080, 0,             {1920, 1920,  3342336}},
    {"Y8Ext16OddNotAligned",         792, 1001, 1081, NA,            {1001, 1001,  1731329}},
    {"Y8Ext20_1080p",                793, 1920, 1080, 0,             {1920, 1920,  4177920}},
    // Raw 16-bit with plane offsets.
    {"Raw16_1080p",                  274, 1920, 1080, 0,             {1920, 3840,  4147200, 0, 0, 0, 0, {0, 4147200}}},
    {"Raw16NotAligned",              274, 1001, 1081, NA,            {1001, 2002,  2164162, 0, 0, 0, 0, {0, 2164162}}},
    {"Raw16_276Odd",                 276, 1001, 1081, 0,             {1024, 2048,  2228224, 0, 0, 0, 0, {0, 2228224}}},
    {"Raw16Doubled",                 798, 1920, 1080, 0,             {1920, 3840,  8294400, 0, 0, 0, 0, {0, 4147200}}},
    {"Raw16Quarter",                 782, 1920, 1080, 0,             {1920, 3840,  5184000, 0, 0, 0, 0, {0, 4147200}}},
    {"Raw16Sixteenth",               783, 1920, 1080, 0,             {1920, 3840,  4406400, 0, 0, 0, 0, {0, 4147200}}},
    {"Raw16ThreePlanes",             784, 1920, 1080, 0,             {1920, 3840,  5443200, 0, 0, 0, 0, {0, 4147200, 5184000}}},
    {"Yuv422IQuarterPlane",          775, 1920, 1080, 0,             {1920, 3840,  4704256, 0, 0, 0, 0, {0, 4147200}}},
    // The 1/16 side plane.
    {"Yuv420Sp10Plus16",             772, 1920, 1080, 0,             {1920, 1500,  1965824, 0, 0, 0, 0, {0, 1620096}}},
    {"Yuv422I10Plus16",              776, 1920, 1080, 0,             {1920, 4864,  2972288, 0, 0, 0, 0, {0, 2626560}}},
    {"Yuv422I10UncompPlus16",        777, 1920, 1080, 0,             {1920, 7680,  8812800, 0, 0, 0, 0, {0, 8294400}}},
    {"Yuv420Sp10UncompPlus16",       809, 1920, 1080, NA,            {1920, 7680,  8812800, 0, 0, 0, 0, {0, 8294400}}},
    // Packed raw rows.
    {"Packed10_4000x3000",           794, 4000, 3000, 0,             {4000, 4000,  15360000}},
    {"Packed12_4000x3000",           795, 4000, 3000, NA,            {4000, 4000,  18144000}},
    {"Packed10Doubled",              799, 4000, 3000, 0,             {4000, 4000,  30720000}},
    {"Packed12Doubled",              800, 4000, 3000, 0,             {4000, 4000,  36288000}},
    {"Packed10_1080p",               794, 1920, 1080, 0,             {1920, 1920,  2592000}},
    {"Packed12_1080p",               795, 1920, 1080, 0,             {1920, 1920,  3110400}},
    // Fixed-ratio compressed raw.
    {"RawComp125",                   778, 1920, 1080, 0,             {1920, 1920,  2073600}},
    {"RawComp14286",                 779, 1920, 1080, 0,             {1680, 1680,  1814400}},
    {"RawComp16667",                 780, 1920, 1080, 0,             {1440, 1440,  1555200}},
    {"RawCompNoDivision",            781, 1920, 1080, 0,             {2400, 2400,  2592000}},
    {"RawCompNoDivisionExtraRows",   781, 1920, 1080, EXTRA_ROWS,    {2400, 2400,  2596800}},
    {"RawComp14286_4000x3000",       779, 4000, 3000, 0,             {3504, 3504,  10512000}},
    {"RawComp14286ExtraRows",        779, 4000, 3000, EXTRA_ROWS,    {3504, 3504,  10519008}},
    // Raw rows with extra height.
    {"FbcdRaw10",                    785, 1920, 1080, 0,             {1920, 1920,  2073600}},
    {"FbcdRaw11",                    786, 1920, 1080, 0,             {1920, 1920,  2280960}},
    {"FbcdRaw11Rows1081",            786, 1920, 1081, 0,             {1920, 1920,  2282880}},
    {"FbcdRaw12Rows1081",            787, 1920, 1081, 0,             {1920, 1920,  2490240}},
    // Block-compressed rows by raw depth.
    {"Fbcd10Bits",                   788, 4000, 3000, RAW10,         {4000, 4000,  12144064}},
    {"Fbcd12Bits",                   788, 4000, 3000, RAW12,         {4000, 4000,  12144064}},
    {"Fbcd14Bits",                   788, 4000, 3000, RAW14,         {4000, 4000,  15168064}},
    {"Fbcd14Bits1080p",              788, 1920, 1080, RAW14,         {1920, 1920,  2609344}},
    {"FbcdTwoDepths",                788, 4000, 3000, RAW10 | RAW12, {4000, 4000,  0}},
    {"FbcdPlus10Bits",               789, 4000, 3000, RAW10,         {4000, 4000,  15240128}},
    {"FbcdPlus12Bits",               789, 4000, 3000, RAW12,         {4000, 4000,  15180080}},
    {"FbcdPlusTwoDepths",            789, 4000, 3000, RAW10 | RAW12, {4000, 4000,  3096064}},
    {"FbcdPlusOdd",                  789, 1921, 1081, RAW10,         {1921, 1921,  2689168}},
    {"FbcdPlusP2NoDepth",            790, 4000, 3000, 0,             {4000, 4000,  1516032}},
    {"FbcdPlusP2_12Bits",            790, 1920, 1080, RAW12,         {1920, 1920,  2352064}},
    {"FbcdPlusBoth10Bits",           791, 1920, 1080, RAW10,         {1920, 1920,  2879168}},
    {"FbcdPlusBoth12Bits",           791, 4000, 3000, RAW12,         {4000, 4000,  16696112}},
};
// clang-format on

// 777 and 809 answer GetStride and GetSize by another rule (TenBitUncompressed).
std::vector<LayoutCase> CasesAnsweredLikeCalc()
{
    // Code 777 at 1920x1080 shows why one expected value cannot serve both suites: Calc's size is
    // 8812800 before rounding, while GetSize answers 4665600.
    std::vector<LayoutCase> cases;
    for (const LayoutCase& c : LAYOUT_CASES) {
        if (c.format != 777 && c.format != 809) {
            cases.push_back(c);
        }
    }
    return cases;
}

// GoogleTest calls this for each parameter, which gives names such as
// Formats/LayoutTableTest.CalcStoresTheTabledLayout/Nv21_1080p in place of a running index.
std::string CaseName(const ::testing::TestParamInfo<LayoutCase>& info)
{
    return info.param.name;
}

class LayoutTableTest : public PlatformFixture, public ::testing::WithParamInterface<LayoutCase> {};
// A class of its own, because GoogleTest binds a parameter list to a suite and the getters need
// the shorter list. Deriving keeps the same setup and parameter type.
class GetterTableTest : public LayoutTableTest {};

TEST_P(LayoutTableTest, CalcStoresTheTabledLayout)
{
    const LayoutCase& c = GetParam();
    CalcResult result = RunCalc(c.format, c.width, c.height, c.usage);
    // Stops on failure, since comparing the numbers of a refused request would just add misleading
    // errors.
    ASSERT_EQ(result.status, HalCamera::OK);
    const HalCamera::ImageProperty& prop = result.prop;
    EXPECT_EQ(prop.format, c.format);
    EXPECT_EQ(prop.stride, c.expected.stride);
    EXPECT_EQ(prop.byteStride, c.expected.byteStride);
    // The table keeps the unrounded size so that both suites can share it; Page rounds it up to
    // 4096 as Calc does. Blob's 1000 bytes become 4096, and a size of 0 stays 0.
    EXPECT_EQ(prop.size, Page(c.expected.size));
    EXPECT_EQ(prop.uStride, c.expected.uStride);
    EXPECT_EQ(prop.vStride, c.expected.vStride);
    EXPECT_EQ(prop.uOffset, c.expected.uOffset);
    EXPECT_EQ(prop.vOffset, c.expected.vOffset);
    EXPECT_EQ(prop.GetOffsetVec(), c.expected.offsetVec);
}

TEST_P(GetterTableTest, GetStrideAndGetSizeAnswerUnrounded)
{
    const LayoutCase& c = GetParam();
    HalCamera::Usage usage(c.usage);
    // GetStride takes no height, and GetSize takes it before the format. Width, height and format
    // are all 32-bit integers, so a wrong order would compile.
    EXPECT_EQ(HalCamera::ImageFormatCalc::GetStride(c.width, c.format, usage), c.expected.stride);
    EXPECT_EQ(HalCamera::ImageFormatCalc::GetSize(c.width, c.height, c.format, usage), c.expected.size);
}

INSTANTIATE_TEST_SUITE_P(Formats, LayoutTableTest, ::testing::ValuesIn(LAYOUT_CASES), CaseName);
INSTANTIATE_TEST_SUITE_P(Formats, GetterTableTest, ::testing::ValuesIn(CasesAnsweredLikeCalc()), CaseName);

using LayoutRuleTest = PlatformFixture;

// 777 and 809 store 4 bytes per pixel but answer GetStride and GetSize by the
// 2-byte rule, which follows the usage while their Calc does not.
TEST_F(LayoutRuleTest, TenBitUncompressedAnswersByTheTwoByteRule)
{
    for (uint32_t format : {777U, 809U}) {
        HalCamera::Usage none(0);
        HalCamera::Usage notAligned(NA);
        // The 2-byte rows take 1920 x 2 x 1080 = 4147200 bytes and the side plane 518400, together
        // 4665600.
        EXPECT_EQ(HalCamera::ImageFormatCalc::GetSize(1920, 1080, format, none), 4665600U) << format;
        EXPECT_EQ(HalCamera::ImageFormatCalc::GetStride(1920, format, none), 1920U) << format;
        // W2 = 2002, rows 1081 unpadded, side plane up(1000, 128) x 270.
        EXPECT_EQ(HalCamera::ImageFormatCalc::GetSize(1001, 1081, format, notAligned), 2164162U + 1024U * 270U)
            << format;
        EXPECT_EQ(HalCamera::ImageFormatCalc::GetStride(1001, format, notAligned), 1001U) << format;
        EXPECT_EQ(HalCamera::ImageFormatCalc::GetStride(1001, format, none), 1024U) << format;
        // Calc stores the stride 1001 under NA, yet a byte stride of 4096 = 1024 x 4: its rows
        // stay aligned and hold 4 bytes per pixel whatever the getters answer.
        CalcResult result = RunCalc(format, 1001, 1081, NA);
        EXPECT_EQ(result.prop.stride, 1001U) << format;
        EXPECT_EQ(result.prop.byteStride, 4096U) << format;
    }
}

TEST_F(LayoutRuleTest, BlobOfMoreThanOneRowLogsAndGivesSizeZero)
{
    // The status stays OK although the geometry has no valid size, so a caller has to look at the
    // size as well; 0 is the sign of the refusal.
    CalcResult result = RunCalc(257, 1000, 2, 0);
    EXPECT_EQ(result.status, HalCamera::OK);
    EXPECT_EQ(result.prop.size, 0U);
    EXPECT_EQ(m_log.Count("GetSize<750>: [CBA]buffer with BLOB or OPAQUE must have height 1! height(2), format(257)"),
              1U);
    EXPECT_EQ(HalCamera::ImageFormatCalc::GetSize(1000, 5, 259, HalCamera::Usage(0)), 0U);
    EXPECT_EQ(m_log.Count("must have height 1! height(5), format(259)"), 1U);
}

// An odd height would leave the last luma row without a chroma row, and a
// device writing (height + 1) / 2 chroma rows would write past the planes.
TEST_F(LayoutRuleTest, PlanarYuvOfAnOddHeightLogsAndGivesSizeZero)
{
    for (uint32_t format : {271U, 514U}) {
        CalcResult result = RunCalc(format, 1000, 1081, 0);
        EXPECT_EQ(result.status, HalCamera::OK) << format;
        EXPECT_EQ(result.prop.size, 0U) << format;
        EXPECT_EQ(HalCamera::ImageFormatCalc::GetSize(1920, 1, format, HalCamera::Usage(0)), 0U) << format;
        // The stride query has no height to judge, so it still answers: 1000 rounds up to 1008, a
        // multiple of 16.
        EXPECT_EQ(HalCamera::ImageFormatCalc::GetStride(1000, format, HalCamera::Usage(0)), 1008U) << format;
    }
    // Calls with heights 1081 and 1 log for both formats. Each pattern names one height and one
    // format, so it must match a single line.
    EXPECT_EQ(m_log.Count("GetSize<760>: [CBA]planar 4:2:0 buffer must have an even height! height(1081), "
                          "format(271)"),
              1U);
    EXPECT_EQ(m_log.Count("must have an even height! height(1), format(514)"), 1U);
}

// Usage bit 12's chroma area, up(w / 2, 128) x h, is half a row short of the
// (h + 1) / 2 rows a device writes at an odd height, and more at an odd width.
TEST_F(LayoutRuleTest, SemiPlanarChromaOfUsageBit12EndsInsideTheBuffer)
{
    struct Size {
        uint32_t width;
        uint32_t height;
    };
    // Odd heights are where chroma rows round up. With one-byte samples at 1666x175, up(833, 128)
    // x 175 = 156800 bytes, but 88 rows of 1792 need 157696, so the calculator has to provide the
    // other 896.
    const Size sizes[] = {{1666, 175}, {1222, 233}, {257, 2}, {1921, 1079}, {1920, 1080}, {64, 1}};
    for (uint32_t format : {269U, 281U, 513U, 796U, 770U, 771U}) {
        // Each set holds bit 12. NO_DSS is the strict partner, because it removes spare rows at
        // the end that could hide a short chroma area.
        for (uint64_t usage : {ALG, ALG | NO_DSS, ALG | HA, ALG | NA}) {
            for (const Size& size : sizes) {
                CalcResult result = RunCalc(format, size.width, size.height, usage);
                ASSERT_EQ(result.status, HalCamera::OK) << format << " usage 0x" << std::hex << usage;
                // End of the last chroma row a device writes. Code 269 at 1921x1079 with ALG gives
                // 2209792 + 2048 x 540 = 3315712, inside its size of 3333120. The braces widen the
                // stride to 64 bits before the multiplication.
                uint64_t chromaEnd = result.prop.uOffset + uint64_t{result.prop.uStride} * ((size.height + 1) / 2);
                // Compared with the unrounded size on purpose: prop.size is rounded up to 4096 and
                // could hide a shortfall of up to 4095 bytes.
                EXPECT_LE(chromaEnd, HalCamera::ImageFormatCalc::GetSize(size.width, size.height, format,
                                                                          HalCamera::Usage(usage)))
                    << format << " " << size.width << "x" << size.height << " usage 0x" << std::hex << usage;
            }
        }
    }
}

TEST_F(LayoutRuleTest, BlockCompressedWithoutOneRawDepthLogsTheUsage)
{
    // Two depth bits leave the calculator without a single depth, just as none would. Calc still
    // returns OK, and the size of 0 carries the refusal.
    CalcResult result = RunCalc(788, 4000, 3000, RAW10 | RAW12);
    EXPECT_EQ(result.status, HalCamera::OK);
    EXPECT_EQ(result.prop.size, 0U);
    EXPECT_EQ(m_log.Count("GetFbcdSize<635>: [CBA]Get Size And Dimensions fail, (0x3000000), format(788)"), 1U);
    // The side plane is still added.
    EXPECT_EQ(HalCamera::ImageFormatCalc::GetSize(4000, 3000, 790, HalCamera::Usage(0)), 1516032U);
    EXPECT_EQ(m_log.Count("GetFbcdSize<635>: [CBA]Get Size And Dimensions fail, (0x0), format(790)"), 1U);
}

TEST_F(LayoutRuleTest, GetStrideOfWidthRowFormatsIgnoresTheUsage)
{
    // For these codes GetStride answers the width itself, even where a row's bytes differ from it:
    // code 772 at width 1920 has stride 1920 but byte stride 1500.
    for (uint32_t format : {257U, 259U, 769U, 772U, 776U, 785U, 788U, 789U, 794U, 795U, 799U, 800U}) {
        // The first value is written uint64_t{0} because the elements of a braced list in a
        // range-for must share one type; a plain 0 would not compile.
        for (uint64_t usage : {uint64_t{0}, NA, ALG, NO_DSS, HA, RAW10}) {
            // 1921 is odd, so an alignment that crept in would show: code 269 turns this width
            // into 1984.
            EXPECT_EQ(HalCamera::ImageFormatCalc::GetStride(1921, format, HalCamera::Usage(usage)), 1921U)
                << format << " usage " << usage;
        }
    }
}

}  // namespace
}  // namespace CambufTest
