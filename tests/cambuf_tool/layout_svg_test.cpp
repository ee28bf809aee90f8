// The layout picture: well-formed SVG with one region per plane at the
// plane's offset, the regions adding up to the exact size, and the rounding
// tail after them.
#include <expat.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "layout_report.h"
#include "layout_svg.h"
#include "platform_fixture.h"

namespace CambufTest {
namespace {

// One drawn rectangle: its class attribute, and the byte range taken from data-offset and
// data-length, each 0 when the attribute is absent.
struct Rect {
    std::string cls;
    uint64_t offset;
    uint64_t length;
};

// The <rect> elements of a document; false when it is not well-formed XML.
bool ParseRects(const std::string& svg, std::vector<Rect>& rects)
{
    XML_Parser parser = XML_ParserCreate(nullptr);
    // The handler is a C function pointer, so the lambda cannot capture; the vector reaches it
    // through the user data.
    XML_SetUserData(parser, &rects);
    XML_SetStartElementHandler(parser, [](void* data, const XML_Char* name, const XML_Char** attributes) {
        if (std::string(name) != "rect") {
            return;
        }
        std::map<std::string, std::string> values;
        // Expat passes names and values alternately in one array ended by a null pointer, hence
        // the step of two.
        for (const XML_Char** a = attributes; *a != nullptr; a += 2) {
            values[a[0]] = a[1];
        }
        // The count checks keep std::stoull from getting an empty string, which would make it
        // throw inside expat's callback.
        static_cast<std::vector<Rect>*>(data)->push_back(
            {values["class"], std::stoull(values.count("data-offset") ? values["data-offset"] : "0"),
             std::stoull(values.count("data-length") ? values["data-length"] : "0")});
    });
    // The final 1 marks the text as complete, so an element left open counts as an error.
    // Rectangles collected before an error stay in the vector.
    bool wellFormed = XML_Parse(parser, svg.data(), static_cast<int>(svg.size()), 1) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return wellFormed;
}

struct PictureCase {
    uint32_t format;
    uint32_t width;
    uint32_t height;
    uint64_t usage;
    std::vector<uint64_t> planeOffsets;
};

class LayoutSvgTest : public PlatformFixture {};

TEST_F(LayoutSvgTest, OneRegionPerPlaneAtItsOffset)
{
    // For 269 the second plane starts after 1920 * 1080 = 2073600 bytes; for 271 the third follows
    // 960 * 540 = 518400 bytes later, at 2592000.
    const PictureCase cases[] = {
        {269, 1920, 1080, 0, {0, 2073600}},           // luma, interleaved chroma
        {271, 1920, 1080, 0, {0, 2073600, 2592000}},  // Y, V, U
        {777, 1920, 1080, 0, {0, 8294400}},           // the offset list of a two-plane format
        {261, 640, 480, 0, {0}},
        {274, 4000, 3000, 0, {0}},  // its second plane offset is where the only plane ends
    };
    for (const PictureCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.format));
        Cambuf::LibraryReasons reasons;
        Cambuf::LayoutReport report = Cambuf::ComputeLayout({c.format, c.width, c.height, c.usage}, reasons);
        ASSERT_FALSE(report.Refused()) << report.reason;
        std::vector<Rect> rects;
        ASSERT_TRUE(ParseRects(Cambuf::LayoutSvg(report), rects));
        std::vector<uint64_t> offsets;
        // Running end of the regions seen so far. The checks depend on document order: the first
        // region must start at 0, each later one where the previous ended, and the alignment tail
        // after the last.
        uint64_t end = 0;
        uint64_t alignment = 0;
        for (const Rect& rect : rects) {
            if (rect.cls == "region") {
                EXPECT_EQ(rect.offset, end) << "regions follow each other without a gap";
                offsets.push_back(rect.offset);
                end = rect.offset + rect.length;
            } else if (rect.cls == "alignment") {
                EXPECT_EQ(rect.offset, end);
                alignment = rect.length;
            }
        }
        EXPECT_EQ(offsets, c.planeOffsets);
        // The exact size can only mark the end of the last plane when it lies beyond that plane's
        // offset.
        if (report.getSize > offsets.back()) {
            EXPECT_EQ(end, report.getSize) << "the planes end at the unrounded size";
        }
        // Without an alignment rectangle the tail counts as 0, so the planes alone must then fill
        // the stored size.
        EXPECT_EQ(end + alignment, report.prop.size) << "the tail rounds it up to the stored size";
    }
}

// The caption gives the two sizes the table gives, each under its own name.
TEST_F(LayoutSvgTest, CaptionNamesTheStoredAndTheExactSize)
{
    Cambuf::LibraryReasons reasons;
    Cambuf::LayoutReport report = Cambuf::ComputeLayout({274, 4000, 3000, 0}, reasons);
    // 24192000 / 4096 is 5906.25, so the stored size is 5907 * 4096 = 24195072, a tail of 3072
    // bytes. Both sizes are asserted first, so that a caption failure points at the caption and
    // not at the layout.
    ASSERT_EQ(report.prop.size, 24195072U);
    ASSERT_EQ(report.getSize, 24192000U);
    EXPECT_NE(Cambuf::LayoutSvg(report).find("size 24195072 bytes: the exact size 24192000 rounded up to 4096"),
              std::string::npos);
}

TEST_F(LayoutSvgTest, PaddingBeyondTheWidthIsShaded)
{
    Cambuf::LibraryReasons reasons;
    // A stride of 1024 leaves 24 unused bytes in each 1000-byte row; the 1024-wide layout below
    // has none and serves as the counterexample.
    Cambuf::LayoutReport padded = Cambuf::ComputeLayout({269, 1000, 200, 0}, reasons);  // stride 1024
    Cambuf::LayoutReport exact = Cambuf::ComputeLayout({269, 1024, 200, 0}, reasons);
    std::vector<Rect> paddedRects;
    std::vector<Rect> exactRects;
    ASSERT_TRUE(ParseRects(Cambuf::LayoutSvg(padded), paddedRects));
    ASSERT_TRUE(ParseRects(Cambuf::LayoutSvg(exact), exactRects));
    auto count = [](const std::vector<Rect>& rects, const char* cls) {
        size_t n = 0;
        for (const Rect& rect : rects) {
            n += rect.cls == cls ? 1 : 0;
        }
        return n;
    };
    EXPECT_EQ(count(paddedRects, "padding"), 2U) << "one shaded strip per plane";
    EXPECT_EQ(count(exactRects, "padding"), 0U);
}

}  // namespace
}  // namespace CambufTest
