// The calculation core: format resolution, the registry, the size limit and
// its four failures, and what Calc leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cam_image_util.h"
#include "camera_buffer_formats.h"
#include "fresh_process.h"
#include "layout_test_support.h"
#include "platform_fixture.h"

namespace CambufTest {
namespace {

using HalCamera::ERR_CAMERA_BUFFER_INVALID_PARAM;
using HalCamera::ImageFormatCalc;
using HalCamera::OK;
using HalCamera::Usage;

constexpr uint64_t NA = 0x800;
// 536870912 bytes, the 512 MiB that apply without a configured limit.
constexpr uint64_t LIMIT = 0x20000000;

// A format code with its usage bits, and the code that must be laid out for them.
struct ConvertCase {
    uint32_t format;
    uint64_t usage;
    uint32_t resolved;
};

// In these cases 268 becomes 269 whatever the usage, while 260 does so only with bit 0x20 or 0x40.
// The usage ~0x60 sets all the other bits and shows that none of them matters. Unknown codes pass
// through unchanged.
TEST(ConvertFormat, ResolvesTheTwoAliases)
{
    const ConvertCase cases[] = {
        {268, 0, 269},
        {268, 0x20, 269},
        {268, ~0ULL, 269},
        {260, 0, 260},
        {260, 0x20, 269},
        {260, 0x40, 269},
        {260, 0x60, 269},
        {260, 0x10, 260},
        {260, ~0x60ULL, 260},
        {269, 0x60, 269},
        {258, 0x60, 258},
        {261, 0, 261},
        {0, 0, 0},
        {0xFFFFFFFF, 0x40, 0xFFFFFFFF},
    };
    for (const ConvertCase& c : cases) {
        EXPECT_EQ(HalCamera::CamImageUtil::ConvertFormat(c.format, c.usage), c.resolved)
            << c.format << " usage 0x" << std::hex << c.usage;
    }
}

using FormatCalcTest = PlatformFixture;

// Compares the computed layout but not the format code, which differs on purpose between an alias
// and 269.
void ExpectSameLayout(const HalCamera::ImageProperty& a, const HalCamera::ImageProperty& b)
{
    EXPECT_EQ(a.stride, b.stride);
    EXPECT_EQ(a.byteStride, b.byteStride);
    EXPECT_EQ(a.uStride, b.uStride);
    EXPECT_EQ(a.vStride, b.vStride);
    EXPECT_EQ(a.uOffset, b.uOffset);
    EXPECT_EQ(a.vOffset, b.vOffset);
    EXPECT_EQ(a.size, b.size);
}

// The odd size 1921 x 1079 makes any difference in rounding or in halving the planes visible.
// GetSize resolves the aliases on its own path, so it is compared separately.
TEST_F(FormatCalcTest, AliasesAreLaidOutAs269AndKeepTheirCode)
{
    const ConvertCase cases[] = {{268, 0, 269}, {268, 0x10, 269}, {260, 0x40, 269}, {260, 0x20, 269}};
    for (const ConvertCase& c : cases) {
        CalcResult alias = RunCalc(c.format, 1921, 1079, c.usage);
        CalcResult nv21 = RunCalc(269, 1921, 1079, c.usage);
        ASSERT_EQ(alias.status, OK);
        // The alias is resolved for the calculation only; the property must still report the code
        // the caller gave.
        EXPECT_EQ(alias.prop.format, c.format);
        ExpectSameLayout(alias.prop, nv21.prop);
        EXPECT_EQ(ImageFormatCalc::GetSize(1921, 1079, c.format, Usage(c.usage)),
                  ImageFormatCalc::GetSize(1921, 1079, 269, Usage(c.usage)));
    }
}

struct NoCalculatorCase {
    uint32_t format;
    uint64_t usage;
};

// 260 fails here because neither 0x20 nor 0x40 is set, so it is not turned into 269. 258 with 0x60
// shows that those bits help no other code.
TEST_F(FormatCalcTest, FormatWithoutCalculatorFailsAndAnswersZero)
{
    for (const NoCalculatorCase& c : {NoCalculatorCase{260, 0}, NoCalculatorCase{260, 0x10},
                                      NoCalculatorCase{258, 0x60}, NoCalculatorCase{0, 0}, NoCalculatorCase{802, 0}}) {
        // Cleared for each case, so that the counts of 1 below belong to this case alone.
        m_log.Clear();
        CalcResult result = RunCalc(c.format, 1920, 1080, c.usage);
        // Shared by the three expected messages. The number in angle brackets after each function
        // name is part of the text compared, so a change to it in the library fails this test.
        std::string code = "format(" + std::to_string(c.format) + ")";
        EXPECT_EQ(result.status, ERR_CAMERA_BUFFER_INVALID_PARAM) << code;
        EXPECT_EQ(result.prop.size, 0U);
        EXPECT_EQ(m_log.Count("Calc<1025>: [CBA]failed! " + code + " not define Calculator::Calc!"), 1U) << code;
        EXPECT_EQ(ImageFormatCalc::GetStride(1920, c.format, Usage(c.usage)), 0U);
        EXPECT_EQ(m_log.Count("GetStride<1045>: [CBA]failed! " + code + " not define Calculator::GetStride! return 0"),
                  1U);
        EXPECT_EQ(ImageFormatCalc::GetSize(1920, 1080, c.format, Usage(c.usage)), 0U);
        EXPECT_EQ(m_log.Count("GetSize<1056>: [CBA]failed! " + code + " not define Calculator::GetSize! return 0"), 1U);
    }
}

// One call of Calc and what it must leave. A failure in the early checks of width, height or their
// product leaves size 0; a failure in the last check leaves the rounded size that was too large.
struct LimitCase {
    const char* name;
    uint32_t format;
    uint32_t width;
    uint32_t height;
    uint64_t usage;
    int32_t status;
    const char* message;  // nullptr on success
    uint64_t size;        // as Calc left it
};

// A failing case must log its own message exactly once, and a passing case must log no line from
// Verify at all. The log is cleared first because the cases of one table share it.
void ExpectLimitCase(const LimitCase& c, HiLogHost::LogCapture& log)
{
    log.Clear();
    CalcResult result = RunCalc(c.format, c.width, c.height, c.usage);
    EXPECT_EQ(result.status, c.status) << c.name;
    EXPECT_EQ(result.prop.size, c.size) << c.name;
    if (c.message != nullptr) {
        EXPECT_EQ(log.Count(c.message), 1U) << c.name << ": " << c.message;
    } else {
        EXPECT_EQ(log.Count("Verify<"), 0U) << c.name;
    }
}

// clang-format off
const LimitCase DEFAULT_LIMIT_CASES[] = {
    {"RgbaAboveLimitAfterRounding", 261, 16384, 16384, 0, ERR_CAMERA_BUFFER_INVALID_PARAM,
     "Verify<972>: [CBA]buffer size is overflow (1073741824)", 1073741824},
    {"RgbaAtQuarterLimit", 261, 8192, 8192, 0, OK, nullptr, 268435456},
    {"WidthEqualToLimit", 277, 536870912, 1, NA, OK, nullptr, LIMIT},
    {"WidthAboveLimit", 277, 536870913, 1, NA, ERR_CAMERA_BUFFER_INVALID_PARAM,
     "Verify<953>: [CBA]size is overflow! width(536870913), height(1)", 0},
    {"HeightAboveLimit", 277, 1, 536870913, NA, ERR_CAMERA_BUFFER_INVALID_PARAM,
     "Verify<953>: [CBA]size is overflow! width(1), height(536870913)", 0},
    {"ProductAboveLimit", 277, 65536, 8193, NA, ERR_CAMERA_BUFFER_INVALID_PARAM,
     "Verify<958>: [CBA]buffer size is overflow(65536 * 8193)", 0},
    {"ProductEqualToLimit", 277, 65536, 8192, NA, OK, nullptr, LIMIT},
    // 8 x 536870912 bytes per row would wrap to 0 in 32 bits.
    {"RowWouldWrap32Bits", 265, 536870912, 1, 0, ERR_CAMERA_BUFFER_INVALID_PARAM,
     "Verify<972>: [CBA]buffer size is overflow (8589934592)", 8589934592},
    // h x 12 would wrap to 2147483648 in 32 bits and give a size below the limit.
    {"HeightProductWouldWrap32Bits", 787, 1, 536870912, 0, ERR_CAMERA_BUFFER_INVALID_PARAM,
     "Verify<972>: [CBA]buffer size is overflow (644247552)", 644247552},
};

// Limit "1000": 4096 bytes.
const LimitCase SMALL_LIMIT_CASES[] = {
    {"BlobAtLimit", 257, 4096, 1, 0, OK, nullptr, 4096},
    {"BlobAboveLimit", 257, 4097, 1, 0, ERR_CAMERA_BUFFER_INVALID_PARAM,
     "Verify<953>: [CBA]size is overflow! width(4097), height(1)", 0},
    {"PlaneAtLimit", 769, 64, 64, 0, OK, nullptr, 4096},
    {"PlaneAboveLimit", 769, 64, 65, 0, ERR_CAMERA_BUFFER_INVALID_PARAM,
     "Verify<958>: [CBA]buffer size is overflow(64 * 65)", 0},
    {"PaddedRowsAboveLimit", 277, 65, 63, 0, ERR_CAMERA_BUFFER_INVALID_PARAM,
     "Verify<972>: [CBA]buffer size is overflow (8192)", 8192},
    {"PaddedRowsAtLimit", 277, 64, 64, 0, OK, nullptr, 4096},
};
// clang-format on

TEST_F(FormatCalcTest, DefaultLimitIs512MiB)
{
    // The limit itself is allowed: 65536 x 8192 is 536870912 and passes, 65536 x 8193 is refused
    // by the product check. 16384 x 16384 is only 268435456 and gets past that check, but at 4
    // bytes per pixel it becomes 1073741824 and fails on the final size.
    for (const LimitCase& c : DEFAULT_LIMIT_CASES) {
        ExpectLimitCase(c, m_log);
    }
}

// The configured text is read as hexadecimal, so "1000" means 4096 bytes. The product 64 x 65 =
// 4160 is refused before the layout. 65 x 63 = 4095 passes that check, but its padded rows round
// up to 8192 and fail the last one.
TEST_F(FormatCalcTest, ConfiguredLimitEdges)
{
    IN_FRESH_PROCESS();
    WriteConfig(R"({"MaxIonAllocBuffSize": "1000"})");
    for (const LimitCase& c : SMALL_LIMIT_CASES) {
        ExpectLimitCase(c, m_log);
    }
}

// The width is one above the limit, so Calc fails before any calculator runs and the fields keep
// the zeros they had at construction.
TEST_F(FormatCalcTest, FailedDimensionCheckLeavesTheLayoutUntouched)
{
    CalcResult result = RunCalc(269, 536870913, 1, 0);
    EXPECT_EQ(result.status, ERR_CAMERA_BUFFER_INVALID_PARAM);
    EXPECT_EQ(result.prop.stride, 0U);
    EXPECT_EQ(result.prop.uOffset, 0U);
}

TEST_F(FormatCalcTest, GetSizeIsNeitherRoundedNorLimited)
{
    Usage none(0);
    // The same 100 bytes as in the next line, where Calc rounds them up to one page of 4096.
    EXPECT_EQ(ImageFormatCalc::GetSize(100, 1, 769, none), 100U);
    EXPECT_EQ(RunCalc(769, 100, 1, 0).prop.size, 4096U);
    // Twice the default limit, yet returned as it is; Calc refuses the same image.
    EXPECT_EQ(ImageFormatCalc::GetSize(16384, 16384, 261, none), 1073741824U);
    // Products that 32-bit arithmetic would wrap.
    EXPECT_EQ(ImageFormatCalc::GetSize(536870912, 1, 265, none), 8589934592U);
    // 536870912 x 12 is 6442450944, and a tenth of it, rounded down, is 644245094. Calc rounds the
    // same figure up to 644247552.
    EXPECT_EQ(ImageFormatCalc::GetSize(1, 536870912, 787, none), 644245094U);
    // 65536 x 65536 is 2 to the power of 32, which 32 bits would hold as 0; the expected size is
    // an eighth of it.
    EXPECT_EQ(ImageFormatCalc::GetSize(65536, 65536, 790, none), 536870912U);
    EXPECT_EQ(m_log.Count("Verify<"), 0U);
}

// Calc adds its offsets to the list without emptying it, so a property used twice holds both sets.
// Code that reads the list by index sees the first run's entries first.
TEST_F(FormatCalcTest, OffsetVecIsAppendedByEachCalc)
{
    HalCamera::ImageProperty raw(1920, 1080, 274);
    ASSERT_EQ(ImageFormatCalc::Calc(Usage(0), raw), OK);
    ASSERT_EQ(ImageFormatCalc::Calc(Usage(0), raw), OK);
    // The second plane starts after 1920 x 1080 x 2 = 4147200 bytes.
    EXPECT_EQ(raw.GetOffsetVec(), (std::vector<uint32_t>{0, 4147200, 0, 4147200}));

    HalCamera::ImageProperty threePlanes(1920, 1080, 784);
    ASSERT_EQ(ImageFormatCalc::Calc(Usage(0), threePlanes), OK);
    ASSERT_EQ(ImageFormatCalc::Calc(Usage(0), threePlanes), OK);
    // The third plane starts 1036800 bytes after the second, which is 1920 x 1080 / 2.
    EXPECT_EQ(threePlanes.GetOffsetVec(), (std::vector<uint32_t>{0, 4147200, 5184000, 0, 4147200, 5184000}));
}

// GetStride and GetSize serve callers that size a buffer without building it:
// they must agree with what Calc stores, for every code and usage.
TEST_F(FormatCalcTest, GetStrideAndGetSizeAgreeWithCalcForEveryCode)
{
    struct Geometry {
        uint32_t width;
        uint32_t height;
    };
    // Besides two common sizes, a single pixel and odd dimensions, where alignment and rounding of
    // halves would show a mismatch.
    const Geometry geometries[] = {{1920, 1080}, {4000, 3000}, {1, 1}, {1921, 1079}, {333, 17}};
    const uint64_t usages[] = {0,         NA,        0x1000,    0x10,        0x20, 0x8000000000, 0x8000000810,
                               0x1000000, 0x2000000, 0x4000000, 0x200000000, 0x60};
    for (uint32_t format : CalculatorCodes()) {
        if (format == 777 || format == 809) {
            continue;  // TenBitUncompressedAnswersByTheTwoByteRule
        }
        for (const Geometry& g : geometries) {
            for (uint64_t usage : usages) {
                CalcResult result = RunCalc(format, g.width, g.height, usage);
                // Asserted first, since a failed Calc may leave fields unset and the comparisons
                // below would then mean nothing.
                ASSERT_EQ(result.status, OK);
                EXPECT_EQ(ImageFormatCalc::GetStride(g.width, format, Usage(usage)), result.prop.stride)
                    << format << " " << g.width << "x" << g.height << " usage 0x" << std::hex << usage;
                // GetSize gives the unrounded byte count, so it is brought up to whole pages
                // before it is compared with what Calc stored.
                EXPECT_EQ(Page(ImageFormatCalc::GetSize(g.width, g.height, format, Usage(usage))), result.prop.size)
                    << format << " " << g.width << "x" << g.height << " usage 0x" << std::hex << usage;
            }
        }
    }
}

// Runs the same calculation at level 4 and at level 5 without clearing the log between them. The
// count of 1 afterwards therefore also shows that the first run added nothing.
TEST_F(FormatCalcTest, PropertyIsLoggedOnlyAtVerboseLevel)
{
    IN_FRESH_PROCESS();
    WriteConfig("{}");
    gHalLogLevel = 4;
    ASSERT_EQ(RunCalc(269, 1920, 1080, 0).status, OK);
    EXPECT_EQ(m_log.Count("LogImagePropertyInfo<"), 0U);

    gHalLogLevel = 5;
    ASSERT_EQ(RunCalc(269, 1920, 1080, 0).status, OK);
    // The size is exactly 765 pages of 4096 bytes. Both chroma offsets are 2073600, which is 1920
    // x 1080, the end of the first plane.
    EXPECT_EQ(m_log.Count("LogImagePropertyInfo<1068>: [CBA]width(1920), height(1080), format(269), size(3133440), "
                          "stride(1920), byteStride(1920)"),
              1U);
    EXPECT_EQ(m_log.Count("LogImagePropertyInfo<1071>: [CBA]ustride(1920), uoffset(2073600), vstride(1920), "
                          "voffset(2073600)"),
              1U);
    // Level 5 decides whether the lines appear at all; the lines themselves are written with the
    // debug level.
    for (const HiLogHost::CapturedLine& line : m_log.Matching("LogImagePropertyInfo<")) {
        EXPECT_EQ(line.level, LOG_DEBUG);
        EXPECT_EQ(line.tag, "CameraBuffer-ImgFormatCalc");
    }
}

TEST_F(FormatCalcTest, FailuresAreErrorsOfTheFormatTag)
{
    // 258 has no calculator, which makes this the shortest way to a single error line.
    RunCalc(258, 1, 1, 0);
    std::vector<HiLogHost::CapturedLine> lines = m_log.Matching("Calc<1025>");
    // Must stop the test if it fails, because lines[0] is read next.
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_EQ(lines[0].level, LOG_ERROR);
    EXPECT_EQ(lines[0].tag, "CameraBuffer-ImgFormatCalc");
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // text begins with "T:".
    EXPECT_EQ(lines[0].text.rfind("T:", 0), 0U);
}

// The public table of format codes names exactly the codes the library lays
// out: a calculator added without its words, or words left for a code that
// lost its calculator, shows here.
TEST(FormatLayouts, NameEveryCodeWithACalculatorAndTheTwoAliases)
{
    std::vector<uint32_t> named;
    for (const HalCamera::FormatLayout& layout : HalCamera::FORMAT_LAYOUTS) {
        named.push_back(layout.code);
        EXPECT_NE(std::string(layout.words), "") << layout.code;
    }
    // The two aliases have no calculator of their own and so are missing from this list; they are
    // added by hand to match the public table.
    std::vector<uint32_t> laidOut = CalculatorCodes();
    laidOut.push_back(260);
    laidOut.push_back(268);
    // Sorting removes the order in which the two lists were built but keeps duplicates, so a code
    // named twice in the table fails as well.
    std::sort(named.begin(), named.end());
    std::sort(laidOut.begin(), laidOut.end());
    EXPECT_EQ(named, laidOut);
}

}  // namespace
}  // namespace CambufTest
