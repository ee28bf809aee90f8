/*
 * Draws an accepted layout as a complete SVG text. PlaneStarts collects the plane offsets,
 * PlanesOf turns them into regions with lengths, and LayoutSvg stacks one labelled band per
 * region, plus one for the bytes left after the last region. The bands are built before the
 * opening svg element, since the picture's height is known only once they are stacked.
 */
#include "layout_svg.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <iterator>

#include "camera_buffer_formats.h"

namespace Cambuf {
namespace {

constexpr double CANVAS_WIDTH = 720.0;  // pixels for one row of byteStride bytes
constexpr double MAX_PICTURE_HEIGHT = 1600.0;
constexpr double MIN_BAND_HEIGHT = 3.0;
constexpr double MARGIN = 16.0;
constexpr double LABEL_WIDTH = 360.0;
const char* const FILLS[] = {"#9ecae1", "#a1d99b", "#fdae6b", "#bcbddc", "#fc9272", "#c7e9c0"};

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Gives at most 511 characters per call; vsnprintf cuts off the rest, so longer markup has to be
// split over several calls. The attribute on the declaration lets the compiler check the arguments
// against the format.
std::string Format(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    return text;
}

}  // namespace

namespace {

// Gives at least one start, in rising order and without repeats, which PlanesOf needs for back()
// and for its subtractions. With no offset list, chroma offsets of 2592000 and 2073600 give 0,
// 2073600, 2592000; if both are 0, a single plane at 0 remains.
std::vector<uint64_t> PlaneStarts(const HalCamera::ImageLayout& prop)
{
    std::vector<uint64_t> starts;
    for (uint32_t offset : prop.planeOffsets) {
        starts.push_back(offset);
    }
    if (starts.empty()) {
        starts = {0, prop.uOffset, prop.vOffset};
    }
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    return starts;
}

}  // namespace

// Each region runs to the next start, and the last one to the chosen end. With starts 0, 2073600
// and 2592000, an exact size of 3110400 and a stored size of 3112960, the lengths are 2073600,
// 518400 and 518400, and the last 2560 bytes are left for the rounding band.
LayoutPlanes PlanesOf(const LayoutReport& report)
{
    std::vector<uint64_t> starts = PlaneStarts(report.prop);
    bool endsAtExactSize = report.getSize > 0 && report.getSize >= starts.back() && report.getSize <= report.prop.size;
    uint64_t end = report.prop.size;
    if (endsAtExactSize) {
        end = report.getSize;
        // An offset at the exact size starts no plane: it marks where the last one ends.
        while (starts.size() > 1 && starts.back() >= end) {
            starts.pop_back();
        }
    }
    LayoutPlanes planes{{}, endsAtExactSize};
    for (size_t i = 0; i < starts.size(); ++i) {
        // The last offset can lie past the end, for instance when the stored size is 0. The max
        // makes that region empty; without it the unsigned subtraction would wrap to a huge
        // length.
        uint64_t next = (i + 1 < starts.size()) ? starts[i + 1] : std::max(end, starts[i]);
        planes.regions.push_back({starts[i], next - starts[i]});
    }
    return planes;
}

// Needs a report that is not refused, since prop holds no result otherwise.
std::string LayoutSvg(const LayoutReport& report)
{
    const HalCamera::ImageLayout& prop = report.prop;
    const LayoutInput& in = report.input;
    uint64_t rowBytes = std::max<uint64_t>(prop.byteStride, 1);
    // Bytes of a row that hold pixels; the rest of the stride is padding.
    uint64_t activeBytes =
        (prop.stride != 0)
            ? (static_cast<uint64_t>(std::max<uint32_t>(in.width, 1)) * rowBytes + prop.stride - 1) / prop.stride
            : rowBytes;
    // With a width of 1920 and a stride of 2048 pixels or 2560 bytes, 2400 bytes are active and
    // the other 160 are drawn 45 pixels wide. The cap covers a width larger than the stride.
    activeBytes = std::min(activeBytes, rowBytes);
    double scale = CANVAS_WIDTH / static_cast<double>(rowBytes);  // drawn width of one byte of a row
    // A row is as high as one image pixel is wide, so the bands keep the image's aspect.
    double rowHeight = CANVAS_WIDTH / static_cast<double>(std::max<uint32_t>(prop.stride, 1));
    double totalRows = static_cast<double>(prop.size) / static_cast<double>(rowBytes);
    // Shrinks tall pictures towards MAX_PICTURE_HEIGHT and never stretches short ones. The inner
    // max keeps the division defined when the size is 0.
    double yScale = std::min(1.0, MAX_PICTURE_HEIGHT / std::max(totalRows * rowHeight, 1.0));

    LayoutPlanes planes = PlanesOf(report);
    const std::vector<LayoutRegion>& regions = planes.regions;
    std::string body;
    double y = MARGIN + 40.0;
    for (size_t i = 0; i < regions.size(); ++i) {
        const LayoutRegion& region = regions[i];
        double rows = static_cast<double>(region.length) / static_cast<double>(rowBytes);
        // A region of very few rows would be too thin to see, so its band gets a minimum height.
        // The exact figures stay in data-offset and data-length.
        double height = std::max(rows * rowHeight * yScale, MIN_BAND_HEIGHT);
        body += Format("<rect class=\"region\" data-offset=\"%" PRIu64 "\" data-length=\"%" PRIu64
                       "\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"%s\" stroke=\"#333\"/>\n",
                       region.offset, region.length, MARGIN, y, CANVAS_WIDTH, height, FILLS[i % std::size(FILLS)]);
        // Laid over the right end of the band just added; SVG paints later elements on top.
        if (activeBytes < rowBytes) {
            double padX = MARGIN + static_cast<double>(activeBytes) * scale;
            body += Format(
                "<rect class=\"padding\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" "
                "fill=\"url(#hatch)\"/>\n",
                padX, y, MARGIN + CANVAS_WIDTH - padX, height);
        }
        body += Format("<text x=\"%.1f\" y=\"%.1f\">plane %zu: offset %" PRIu64 ", %" PRIu64 " bytes</text>\n",
                       MARGIN + CANVAS_WIDTH + 8.0, y + 12.0, i, region.offset, region.length);
        y += height;
    }
    uint64_t exactEnd = regions.empty() ? 0 : regions.back().offset + regions.back().length;
    // When the planes end at the stored size, nothing is left over and no band is drawn. The test
    // also keeps the subtraction from wrapping when the last offset lies past the size.
    if (prop.size > exactEnd) {
        double height =
            std::max(static_cast<double>(prop.size - exactEnd) / static_cast<double>(rowBytes) * rowHeight * yScale,
                     MIN_BAND_HEIGHT);
        body += Format("<rect class=\"alignment\" data-offset=\"%" PRIu64 "\" data-length=\"%" PRIu64
                       "\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"#eee\" stroke=\"#999\"/>\n",
                       exactEnd, prop.size - exactEnd, MARGIN, y, CANVAS_WIDTH, height);
        body += Format("<text x=\"%.1f\" y=\"%.1f\">rounding to 4096: %" PRIu64 " bytes</text>\n",
                       MARGIN + CANVAS_WIDTH + 8.0, y + 12.0, prop.size - exactEnd);
        y += height;
    }
    const char* words = HalCamera::FormatLayoutWords(in.format);
    std::string svg = Format(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
        "font-family=\"sans-serif\" font-size=\"12\">\n",
        MARGIN * 2 + CANVAS_WIDTH + LABEL_WIDTH, y + MARGIN + 20.0);
    svg +=
        "<defs><pattern id=\"hatch\" width=\"6\" height=\"6\" patternUnits=\"userSpaceOnUse\">"
        "<path d=\"M0,6 L6,0\" stroke=\"#666\" stroke-width=\"1\"/></pattern></defs>\n";
    svg += Format("<text x=\"%.1f\" y=\"%.1f\" font-size=\"14\">format %" PRIu32 " (%s), %" PRIu32 "x%" PRIu32
                  ", usage 0x%" PRIx64 "</text>\n",
                  MARGIN, MARGIN + 6.0, in.format, words != nullptr ? words : "unknown code", in.width, in.height,
                  in.usage);
    // The same numbers as the table: the stored size and the exact size, and which one the planes end at.
    std::string sizeText =
        planes.endsAtExactSize
            ? Format("size %" PRIu64 " bytes: the exact size %" PRIu64 " rounded up to 4096", prop.size, report.getSize)
            : Format("size %" PRIu64 " bytes, rounded up to 4096 (the exact-size query answers %" PRIu64
                     " by another rule)",
                     prop.size, report.getSize);
    svg += Format("<text x=\"%.1f\" y=\"%.1f\">stride %" PRIu32 " pixels, %" PRIu32
                  " bytes a row (shaded: padding beyond the width); %s%s</text>\n",
                  MARGIN, MARGIN + 24.0, prop.stride, prop.byteStride, sizeText.c_str(),
                  yScale < 1.0 ? "; rows drawn shorter than to scale" : "");
    svg += body;
    svg += "</svg>\n";
    return svg;
}

}  // namespace Cambuf
