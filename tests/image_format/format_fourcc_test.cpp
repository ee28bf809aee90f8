// The fourccs that describe each format code's memory and the planes a driver
// is handed. The expected V4L2 numbers are the kernel's own macros, and the
// planes are checked against what each fourcc makes a driver read.
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "adapter/gralloc_info_adapter.h"
#include "cam_image_util.h"
#include "camera_buffer_formats.h"
#include "camera_buffer_fourcc.h"
#include "layout_test_support.h"
#include "platform_fixture.h"

namespace CambufTest {
namespace {

using namespace HalCamera;

// Asks the library for the fourccs and planes of a request and holds the answers against knowledge
// kept in the tests. FOURCC_CASES pins the answers at one size. The widest test walks codes, sizes
// and usages: it takes a fourcc from the library's row, turns it into a plane shape with ShapeOf
// and measures the planes of CalcFormatPlanes against that shape. The other tests compare chroma
// order, pitch and refusals with the layout calculator, the handle's graphics format and the log.
// Zero stands for no fourcc throughout.
constexpr uint64_t NA = UsageBit::NOT_ALIGNED;
constexpr uint64_t ALG = UsageBit::ALGORITHM;
constexpr uint64_t NO_DSS = UsageBit::DSS_OFF_A;
constexpr uint64_t HA = UsageBit::HEIGHT_ALIGNED;
constexpr uint64_t RAW10 = UsageBit::RAW_10_BITS;
constexpr uint64_t RAW12 = UsageBit::RAW_12_BITS;
constexpr uint64_t RAW14 = UsageBit::RAW_14_BITS;

// The array reference accepts literals of exactly four characters plus the terminator, so a short
// name such as R8 has to be padded with two spaces to compile. It is constexpr because ShapeOf
// uses Drm("AB30") as a case label.
constexpr uint32_t Drm(const char (&name)[5])
{
    return FourccCode(name[0], name[1], name[2], name[3]);
}

// Spells a fourcc from its lowest byte up, so a failed comparison prints letters: 0x3231564E gives
// 4E, 56, 31, 32, which reads NV12. Zero becomes "none" and not four NUL bytes.
std::string Text(uint32_t fourcc)
{
    if (fourcc == 0) {
        return "none";
    }
    std::string text;
    for (int shift = 0; shift < 32; shift += 8) {
        text.push_back(static_cast<char>((fourcc >> shift) & 0xFF));
    }
    return text;
}

// Usage comes second here but last in FourccRequest. All the parameters are integers, so a usage
// and a width in the wrong order would still compile.
FourccRequest Request(uint32_t code, uint64_t usage = 0, uint32_t width = 1920, uint32_t height = 1080)
{
    return {code, width, height, usage};
}

// Expected answers for one code; 0 in a column means that the library must give a reason instead.
// Rows have to stand in ascending code order without repeats, because the test compares their
// codes, unsorted, with a sorted list of the library's codes.
struct FourccCase {
    uint32_t code;
    uint32_t v4l2;
    uint32_t mplane;
    uint32_t drm;
};

// At 1920x1080 and usage 0.
// clang-format off
const FourccCase FOURCC_CASES[] = {
    {257, 0, 0, 0},
    {259, 0, 0, 0},
    {260, 0, 0, 0},  // no layout without usage bit 5 or 6
    {261, V4L2_PIX_FMT_RGBA32, V4L2_PIX_FMT_RGBA32, Drm("AB24")},
    {262, V4L2_PIX_FMT_RGBX32, V4L2_PIX_FMT_RGBX32, Drm("XB24")},
    {263, V4L2_PIX_FMT_ABGR32, V4L2_PIX_FMT_ABGR32, Drm("AR24")},
    {264, V4L2_PIX_FMT_RGB24, V4L2_PIX_FMT_RGB24, Drm("BG24")},
    {265, 0, 0, 0},
    {266, 0, 0, Drm("AB30")},
    {267, V4L2_PIX_FMT_RGB565, V4L2_PIX_FMT_RGB565, Drm("RG16")},
    {268, V4L2_PIX_FMT_NV21, V4L2_PIX_FMT_NV21M, Drm("NV21")},
    {269, V4L2_PIX_FMT_NV21, V4L2_PIX_FMT_NV21M, Drm("NV21")},
    {271, V4L2_PIX_FMT_YVU420, V4L2_PIX_FMT_YVU420M, Drm("YV12")},
    {273, 0, 0, 0},
    {274, V4L2_PIX_FMT_SRGGB16, V4L2_PIX_FMT_SRGGB16, 0},
    {276, V4L2_PIX_FMT_SRGGB16, V4L2_PIX_FMT_SRGGB16, 0},
    {277, V4L2_PIX_FMT_GREY, V4L2_PIX_FMT_GREY, Drm("R8  ")},
    {278, V4L2_PIX_FMT_Y16, V4L2_PIX_FMT_Y16, Drm("R16 ")},
    {281, V4L2_PIX_FMT_NV12, V4L2_PIX_FMT_NV12M, Drm("NV12")},
    {513, V4L2_PIX_FMT_NV12, V4L2_PIX_FMT_NV12M, Drm("NV12")},
    {514, V4L2_PIX_FMT_YUV420, V4L2_PIX_FMT_YUV420M, Drm("YU12")},
    {769, V4L2_PIX_FMT_GREY, V4L2_PIX_FMT_GREY, Drm("R8  ")},
    {770, V4L2_PIX_FMT_P010, 0, Drm("P010")},
    {771, 0, 0, 0},
    {772, 0, 0, 0},
    {773, 0, 0, 0},
    {774, 0, 0, 0},
    {775, 0, 0, 0},
    {776, 0, 0, 0},
    {777, 0, 0, 0},
    {778, 0, 0, 0},
    {779, 0, 0, 0},
    {780, 0, 0, 0},
    {781, 0, 0, 0},
    {782, V4L2_PIX_FMT_SRGGB16, V4L2_PIX_FMT_SRGGB16, 0},
    {783, V4L2_PIX_FMT_SRGGB16, V4L2_PIX_FMT_SRGGB16, 0},
    {784, V4L2_PIX_FMT_SRGGB16, V4L2_PIX_FMT_SRGGB16, 0},
    {785, 0, 0, 0},
    {786, 0, 0, 0},
    {787, 0, 0, 0},
    {788, 0, 0, 0},
    {789, 0, 0, 0},
    {790, 0, 0, 0},
    {791, 0, 0, 0},
    {792, V4L2_PIX_FMT_GREY, V4L2_PIX_FMT_GREY, Drm("R8  ")},
    {793, V4L2_PIX_FMT_GREY, V4L2_PIX_FMT_GREY, Drm("R8  ")},
    {794, V4L2_PIX_FMT_SRGGB10P, V4L2_PIX_FMT_SRGGB10P, 0},
    {795, V4L2_PIX_FMT_SRGGB12P, V4L2_PIX_FMT_SRGGB12P, 0},
    {796, V4L2_PIX_FMT_NV21, V4L2_PIX_FMT_NV21M, Drm("NV21")},
    {797, V4L2_PIX_FMT_NV21, V4L2_PIX_FMT_NV21M, Drm("NV21")},
    {798, V4L2_PIX_FMT_SRGGB16, V4L2_PIX_FMT_SRGGB16, 0},
    {799, V4L2_PIX_FMT_SRGGB10P, V4L2_PIX_FMT_SRGGB10P, 0},
    {800, V4L2_PIX_FMT_SRGGB12P, V4L2_PIX_FMT_SRGGB12P, 0},
    {801, 0, 0, 0},
    {809, 0, 0, 0},
};
// clang-format on

using FormatFourccTest = PlatformFixture;

TEST_F(FormatFourccTest, EveryCodeAnswersItsFourccsOrAReason)
{
    std::vector<uint32_t> covered;
    for (const FourccCase& c : FOURCC_CASES) {
        covered.push_back(c.code);
        FourccRequest request = Request(c.code);
        const FourccAnswer answers[] = {V4l2PixelFormat(request), V4l2MplanePixelFormat(request), DrmFourcc(request)};
        const uint32_t expected[] = {c.v4l2, c.mplane, c.drm};
        for (size_t column = 0; column < 3; ++column) {
            EXPECT_EQ(Text(answers[column].fourcc), Text(expected[column])) << c.code << " column " << column;
            EXPECT_EQ(std::string(answers[column].reason).empty(), expected[column] != 0)
                << c.code << " column " << column << ": " << answers[column].reason;
        }
    }
    std::vector<uint32_t> named;
    for (const FormatLayout& layout : FORMAT_LAYOUTS) {
        named.push_back(layout.code);
        EXPECT_NE(FindFormatFourccs(layout.code), nullptr) << layout.code;
    }
    std::sort(named.begin(), named.end());
    EXPECT_EQ(covered, named);
    // FormatFourccTable writes its row count into rows. Each layout code was looked up above, so
    // an equal count means there is no surplus fourcc row for a code without a layout.
    size_t rows = 0;
    FormatFourccTable(rows);
    EXPECT_EQ(rows, named.size());
}

// What a fourcc makes a driver read: its planes and the least bytes of a row
// of each for a width.
struct FourccShape {
    uint32_t planes;
    uint64_t (*minPitch)(uint32_t plane, uint64_t width);
    uint32_t (*rows)(uint32_t plane, uint32_t height);
};

uint64_t Half(uint64_t value)
{
    return (value + 1) / 2;
}

uint32_t AllRows(uint32_t, uint32_t height)
{
    return height;
}

// Plane 0 is luma with all its rows; a later plane has one row for two luma rows, rounded up, so
// 1081 rows need 541.
uint32_t HalfRows420(uint32_t plane, uint32_t height)
{
    return plane == 0 ? height : (height + 1) / 2;
}

// One plane of pixels packed without gaps, each row rounded up to whole bytes: 10 bits at width
// 1001 are 10010 bits, and (10010 + 7) / 8 = 1252 bytes. BITS is a template parameter, so the
// lambda needs no capture and converts to a plain function pointer.
template <uint64_t BITS>
FourccShape Packed()
{
    return {1, [](uint32_t, uint64_t width) { return (BITS * width + 7) / 8; }, AllRows};
}

// Derives the shape from the fourcc alone, without asking the library, so a wrong fourcc in the
// library's table meets planes it does not fit. V4L2 and DRM numbers share the switch because the
// caller falls back to the DRM one. An unlisted fourcc gives null functions, which must be tested
// before a call.
FourccShape ShapeOf(uint32_t fourcc)
{
    switch (fourcc) {
        case V4L2_PIX_FMT_NV12:
        case V4L2_PIX_FMT_NV21:
        case V4L2_PIX_FMT_NV12M:
        case V4L2_PIX_FMT_NV21M:
            // Interleaved chroma takes two bytes per pair of pixels, and an odd width still needs
            // its last pair: 1001 pixels take 2 x 501 = 1002 bytes.
            return {2, [](uint32_t plane, uint64_t width) { return plane == 0 ? width : 2 * Half(width); },
                    HalfRows420};
        case V4L2_PIX_FMT_P010:
            return {2, [](uint32_t plane, uint64_t width) { return plane == 0 ? 2 * width : 4 * Half(width); },
                    HalfRows420};
        case V4L2_PIX_FMT_YUV420:
        case V4L2_PIX_FMT_YVU420:
        case V4L2_PIX_FMT_YUV420M:
        case V4L2_PIX_FMT_YVU420M:
            return {3, [](uint32_t plane, uint64_t width) { return plane == 0 ? width : Half(width); }, HalfRows420};
        case V4L2_PIX_FMT_RGBA32:
        case V4L2_PIX_FMT_RGBX32:
        case V4L2_PIX_FMT_ABGR32:
        case Drm("AB30"):
            return Packed<32>();
        case V4L2_PIX_FMT_RGB24:
            return Packed<24>();
        case V4L2_PIX_FMT_RGB565:
        case V4L2_PIX_FMT_Y16:
        case V4L2_PIX_FMT_SRGGB10:
        case V4L2_PIX_FMT_SRGGB12:
        case V4L2_PIX_FMT_SRGGB14:
        case V4L2_PIX_FMT_SRGGB16:
            return Packed<16>();
        case V4L2_PIX_FMT_GREY:
            return Packed<8>();
        case V4L2_PIX_FMT_SRGGB10P:
            return Packed<10>();
        case V4L2_PIX_FMT_SRGGB12P:
            return Packed<12>();
        default:
            return {0, nullptr, nullptr};
    }
}

// A library row names SRGGB16 for unpacked raw codes, while the usage may pick a lower depth. A
// small RAW16 request with the same usage returns the name for that depth, such as SRGGB10 for
// RAW10; another fourcc passes through unchanged.
uint32_t WithRawDepth(uint32_t fourcc, uint64_t usage)
{
    return fourcc == V4L2_PIX_FMT_SRGGB16 ? V4l2MplanePixelFormat({FORMAT_RAW16, 64, 64, usage}).fourcc : fourcc;
}

struct Geometry {
    uint32_t width;
    uint32_t height;
};

constexpr Geometry GEOMETRIES[] = {{1920, 1080}, {1000, 1082}, {720, 480}, {176, 144}, {4000, 3000}, {1024, 1081}};
constexpr uint64_t USAGES[] = {0, NA, ALG, NO_DSS, HA, HA | NO_DSS, NA | ALG, RAW10, RAW12, RAW14};

// At an odd height these two planar codes get size 0 and CalcFormatPlanes refuses them, so the
// plane test has nothing to measure.
bool OddHeightRefused(uint32_t code, uint32_t height)
{
    return (code == FORMAT_YVU420 || code == FORMAT_YUV420) && height % 2 != 0;
}

// Every plane a fourcc makes a driver read lies inside the buffer, holds the
// fourcc's samples for the width, and is no wider than the library's
// alignment: a fourcc of another sample size or plane count fails here.
TEST_F(FormatFourccTest, PlanesHoldWhatTheFourccMakesADriverRead)
{
    // The lower bound alone would accept a fourcc whose samples are too small: at width 1920 a
    // 16-bit plane has pitch 3840, which satisfies GREY's least of 1920 but not the limit of 1920
    // + 512 = 2432.
    constexpr uint64_t MOST_ALIGNMENT_PADDING = 512;
    for (const FormatLayout& layout : FORMAT_LAYOUTS) {
        for (const Geometry& geometry : GEOMETRIES) {
            for (uint64_t usage : USAGES) {
                FourccRequest request{layout.code, geometry.width, geometry.height,
                                      usage | UsageBit::FORMAT_260_AS_NV21};
                // The row, not the answer: a mapped code that a broken layout
                // makes refuse its planes must still fail here.
                const FormatFourccs* row = FindFormatFourccs(layout.code);
                ASSERT_NE(row, nullptr) << layout.code;
                // The multi-plane fourcc comes first; the DRM one fills in where it is 0, as for
                // code 266.
                uint32_t fourcc = WithRawDepth(row->v4l2Mplane != 0 ? row->v4l2Mplane : row->drm, request.usage);
                if (fourcc == 0 || OddHeightRefused(layout.code, geometry.height)) {
                    continue;
                }
                std::string where = std::to_string(layout.code) + " " + std::to_string(geometry.width) + "x" +
                                    std::to_string(geometry.height) + " usage " + std::to_string(usage) + " " +
                                    Text(fourcc);
                FourccShape shape = ShapeOf(fourcc);
                // A fourcc new to the library's table stops here until ShapeOf knows its shape;
                // going on would call a null function.
                ASSERT_NE(shape.minPitch, nullptr) << where;
                FormatPlanes planes{};
                ASSERT_EQ(CalcFormatPlanes(request, planes), OK) << where;
                ASSERT_EQ(planes.count, shape.planes) << where;
                // Planes must come in ascending order without overlap. A gap is allowed, such as
                // the rows between luma and chroma when the height is aligned.
                uint64_t previousEnd = 0;
                for (uint32_t i = 0; i < planes.count; ++i) {
                    const FormatPlane& plane = planes.plane[i];
                    uint64_t least = shape.minPitch(i, geometry.width);
                    EXPECT_GE(plane.pitch, least) << where << " plane " << i;
                    EXPECT_LT(plane.pitch, least + MOST_ALIGNMENT_PADDING) << where << " plane " << i;
                    EXPECT_EQ(plane.rows, shape.rows(i, geometry.height)) << where << " plane " << i;
                    EXPECT_GE(plane.offset, previousEnd) << where << " plane " << i << " overlaps the one before";
                    previousEnd = plane.offset + static_cast<uint64_t>(plane.pitch) * plane.rows;
                    EXPECT_LE(previousEnd, planes.size) << where << " plane " << i << " ends past the buffer";
                }
            }
        }
    }
}

// The library has no chroma or channel order of its own: a row that names
// one must agree with the graphics format a handle of the code carries.
TEST_F(FormatFourccTest, ChannelOrderFollowsTheGraphicsFormatOfTheHandle)
{
    struct OrderCase {
        uint32_t drm;
        int32_t graphics;
    };
    const OrderCase cases[] = {
        {Drm("NV21"), 25}, {Drm("NV12"), 24}, {Drm("P010"), 35}, {Drm("AB24"), 12}, {Drm("XB24"), 11},
        {Drm("AR24"), 20}, {Drm("BG24"), 13}, {Drm("RG16"), 3},  {Drm("AB30"), 34},
    };
    size_t count = 0;
    const FormatFourccs* rows = FormatFourccTable(count);
    size_t checked = 0;
    for (size_t i = 0; i < count; ++i) {
        if (rows[i].basis != FourccBasis::LAYOUT_AND_GRAPHICS_FORMAT || rows[i].drm == 0) {
            continue;
        }
        uint64_t usage = UsageBit::FORMAT_260_AS_NV21;
        uint32_t resolved = CamImageUtil::ConvertFormat(rows[i].code, usage);
        int32_t graphics = GrallocInfoAdapter::ConvertFormatFromHal(resolved, usage, "test");
        // Set on a match, so a row whose fourcc has no pair fails below; the inner loop alone
        // would pass over it in silence.
        bool known = false;
        for (const OrderCase& c : cases) {
            if (c.drm == rows[i].drm) {
                known = true;
                EXPECT_EQ(graphics, c.graphics) << rows[i].code << " " << Text(rows[i].drm);
            }
        }
        EXPECT_TRUE(known) << rows[i].code << " names an order no case pairs with a graphics format";
        ++checked;
    }
    // If no row met the condition above, the loop would have checked nothing and still passed.
    EXPECT_GT(checked, 0U);
}

TEST_F(FormatFourccTest, PlanarChromaOrderIsTheLayoutsOwn)
{
    // plane[1] is the chroma plane that comes first in memory. For YV12 at 1920x1080, V starts at
    // 2073600 and U at 2592000; for the other code they trade places. Request and RunCalc must use
    // the same size and usage, or the offsets are not comparable.
    for (uint32_t code : {FORMAT_YVU420, FORMAT_YUV420}) {
        FourccRequest request = Request(code);
        FormatPlanes planes{};
        ASSERT_EQ(CalcFormatPlanes(request, planes), OK);
        CalcResult result = RunCalc(code, 1920, 1080, 0);
        bool vFirst = DrmFourcc(request).fourcc == Drm("YV12");
        EXPECT_EQ(planes.plane[1].offset, vFirst ? result.prop.vOffset : result.prop.uOffset) << code;
        EXPECT_EQ(vFirst, result.prop.vOffset < result.prop.uOffset) << code;
    }
}

// The pitch a driver needs is not always a stored stride: 264 and 801 store
// a pixel stride rounded down, the packed raw codes store the width.
TEST_F(FormatFourccTest, PitchComesFromTheByteStrideOrThePacking)
{
    struct PitchCase {
        uint32_t code;
        uint32_t width;
        uint32_t height;
        uint32_t pitch;
    };
    const PitchCase cases[] = {
        {FORMAT_RGB_888, 1920, 1080, 5888},              // stride 1962 x 3 = 5886
        {FORMAT_RAW10_PACKED, 4000, 3000, 5120},         // stored byte stride 4000
        {FORMAT_RAW12_PACKED, 4000, 3000, 6048},         // 126 units of 48 bytes
        {FORMAT_RAW10_PACKED_DOUBLE, 1920, 1080, 2400},  // the first of two halves
    };
    for (const PitchCase& c : cases) {
        FormatPlanes planes{};
        ASSERT_EQ(CalcFormatPlanes(Request(c.code, 0, c.width, c.height), planes), OK) << c.code;
        EXPECT_EQ(planes.count, 1U) << c.code;
        EXPECT_EQ(planes.plane[0].pitch, c.pitch) << c.code;
        CalcResult result = RunCalc(c.code, c.width, c.height, 0);
        // Shows that the stored stride cannot stand in for the pitch: for RGB 888, 1962 x 3 = 5886
        // misses 5888 by two bytes, and the packed codes store the width, 1920 or 4000, for rows
        // of 2400 to 6048 bytes.
        EXPECT_NE(planes.plane[0].pitch, result.prop.stride * (c.code == FORMAT_RGB_888 ? 3 : 1)) << c.code;
    }
}

TEST_F(FormatFourccTest, SinglePlanarV4l2RefusesChromaWhereItWouldNotLook)
{
    struct PlacementCase {
        const char* name;
        FourccRequest request;
        const char* reason;  // a part of it
    };
    // A single-planar fourcc carries no chroma offset or pitch, so a driver derives both: chroma
    // right after the luma rows and, for planar formats, half the luma pitch. With HA, 1080 rows
    // grow to 1088 and leave a gap of 8 x 1920 = 15360 bytes. Half of 720 is 360, but the layout
    // uses 368.
    const PlacementCase cases[] = {
        {"chroma after 16-aligned luma rows", Request(FORMAT_NV21, HA, 1920, 1080), "does not follow the luma rows"},
        {"P010 the same", Request(FORMAT_P010, HA, 1920, 1081), "does not follow the luma rows"},
        {"chroma pitch 368 for a luma pitch 720", Request(FORMAT_YVU420, 0, 720, 480), "not half the luma pitch"},
        {"chroma pitch 96 for a luma pitch 176", Request(FORMAT_YUV420, 0, 176, 144), "not half the luma pitch"},
    };
    for (const PlacementCase& c : cases) {
        FourccAnswer single = V4l2PixelFormat(c.request);
        EXPECT_EQ(single.fourcc, 0U) << c.name;
        EXPECT_NE(std::string(single.reason).find(c.reason), std::string::npos) << c.name << ": " << single.reason;
        // DRM passes an offset and a pitch for each plane, so the same layouts can still be
        // described there.
        EXPECT_NE(DrmFourcc(c.request).fourcc, 0U) << c.name;
    }
    // The counterparts that work: multi-plane V4L2 takes chroma as separate planes, 1088 rows are
    // already a multiple of 16, and half of 640 is 320, which needs no padding.
    EXPECT_EQ(V4l2MplanePixelFormat(Request(FORMAT_YVU420, 0, 720, 480)).fourcc, V4L2_PIX_FMT_YVU420M);
    EXPECT_EQ(V4l2PixelFormat(Request(FORMAT_NV21, HA, 1920, 1088)).fourcc, V4L2_PIX_FMT_NV21);
    EXPECT_EQ(V4l2PixelFormat(Request(FORMAT_YVU420, 0, 640, 480)).fourcc, V4L2_PIX_FMT_YVU420);
}

TEST_F(FormatFourccTest, UsageChoosesRawDepthAndTheUsageDefinedLayout)
{
    struct UsageCase {
        uint32_t code;
        uint64_t usage;
        uint32_t v4l2;
    };
    // One depth bit changes the name of a 16-bit raw code, while two together fall back to
    // SRGGB16. FORMAT_USAGE_DEFINED has no layout until a usage bit picks one, so usage 0 expects
    // none.
    const UsageCase cases[] = {
        {FORMAT_RAW16, 0, V4L2_PIX_FMT_SRGGB16},
        {FORMAT_RAW16, RAW10, V4L2_PIX_FMT_SRGGB10},
        {FORMAT_RAW16_PLUS_QUARTER, RAW12, V4L2_PIX_FMT_SRGGB12},
        {FORMAT_RAW16_DOUBLE, RAW14, V4L2_PIX_FMT_SRGGB14},
        {FORMAT_RAW16, RAW10 | RAW12, V4L2_PIX_FMT_SRGGB16},  // no single depth
        {FORMAT_RAW10_PACKED, RAW12, V4L2_PIX_FMT_SRGGB10P},  // the code fixes the packing
        {FORMAT_USAGE_DEFINED, UsageBit::CAMERA_OR_SYSTEM_A, V4L2_PIX_FMT_NV21},
        {FORMAT_USAGE_DEFINED, UsageBit::FORMAT_260_AS_NV21, V4L2_PIX_FMT_NV21},
        {FORMAT_USAGE_DEFINED, 0, 0},
    };
    for (const UsageCase& c : cases) {
        EXPECT_EQ(Text(V4l2PixelFormat(Request(c.code, c.usage)).fourcc), Text(c.v4l2)) << c.code << " " << c.usage;
    }
}

TEST_F(FormatFourccTest, PlanesAreRefusedWithTheirReasonLogged)
{
    struct RefusalCase {
        FourccRequest request;
        const char* reason;
    };
    const RefusalCase cases[] = {
        {Request(FORMAT_RAW_BLOCK_COMP, RAW10), "block-compressed rows: no pitch"},
        {Request(FORMAT_P010_CRCB), "no V4L2 or DRM format has that order"},
        {Request(FORMAT_YVU420, 0, 1000, 1081), "no bytes for this size or usage"},
        {Request(FORMAT_USAGE_DEFINED), "refuses this code, size or usage"},
        {Request(258), "lays out no such code"},
        {Request(FORMAT_RGBA_8888, 0, 16384, 16384), "refuses this code, size or usage"},
    };
    for (const RefusalCase& c : cases) {
        FormatPlanes planes{};
        // A leftover count set on purpose: reading 0 afterwards proves that a refusal clears it,
        // so a caller that walks the planes finds none.
        planes.count = 7;
        EXPECT_EQ(CalcFormatPlanes(c.request, planes), ERR_CAMERA_BUFFER_INVALID_PARAM) << c.request.code;
        EXPECT_EQ(planes.count, 0U) << c.request.code;
        char line[256];
        // The number in angle brackets is part of the match, so the library's log text and this
        // one must change together. Code, size and usage make the line unique to one case.
        std::snprintf(line, sizeof(line),
                      "CalcFormatPlanes<150>: [CBA]no planes for format(%u) %ux%u usage(0x%llx): ", c.request.code,
                      c.request.width, c.request.height, static_cast<unsigned long long>(c.request.usage));
        EXPECT_EQ(m_log.Count(line), 1U) << line;
        // At least once, not exactly once: two cases share a reason, and the log keeps its lines
        // across the loop.
        EXPECT_GE(m_log.Count(c.reason), 1U) << line << c.reason;
    }
}

}  // namespace
}  // namespace CambufTest
