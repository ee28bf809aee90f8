// cambuf formats [SIZE] [--usage U] [--wide]
#include <algorithm>
#include <cinttypes>
#include <vector>

#include "cam_image_util.h"
#include "camera_buffer_formats.h"
#include "camera_buffer_fourcc.h"
#include "command.h"
#include "configuration_fallback.h"
#include "layout_args.h"
#include "layout_report.h"
#include "number_parse.h"
#include "option_parser.h"

namespace Cambuf {
namespace {

constexpr const char NAME[] = "formats";

// Copies the codes out of the library's layout table and sorts them, so that both tables print in
// ascending order whatever order the library keeps.
std::vector<uint32_t> ListedCodes()
{
    std::vector<uint32_t> codes;
    for (const HalCamera::FormatLayout& layout : HalCamera::FORMAT_LAYOUTS) {
        codes.push_back(layout.code);
    }
    std::sort(codes.begin(), codes.end());
    return codes;
}

// Joins the offsets with commas: {0, 2073600} becomes "0,2073600". A comma goes in when text
// already holds something, so none leads or trails.
std::string OffsetList(const std::vector<uint32_t>& offsets)
{
    if (offsets.empty()) {
        return "-";
    }
    std::string text;
    for (uint32_t offset : offsets) {
        if (!text.empty()) {
            text.push_back(',');
        }
        AppendUnsigned(text, offset);
    }
    return text;
}

// Yields "none" without a calculator, its bare name when ConvertFormat leaves the code as it is
// for this usage, and otherwise the name followed by the resolved code, as in " as 35".
std::string CalculatorText(uint32_t code, uint64_t usage)
{
    const char* calculator = CalculatorName(code, usage);
    if (calculator == nullptr) {
        return "none";
    }
    uint32_t resolved = HalCamera::CamImageUtil::ConvertFormat(code, usage);
    return resolved == code ? calculator : std::string(calculator) + " as " + std::to_string(resolved);
}

// The four characters, spaces at the end dropped; "-" for none.
std::string FourccText(uint32_t fourcc)
{
    if (fourcc == 0) {
        return "-";
    }
    std::string text;
    // A fourcc keeps its first character in the lowest byte, so the shift climbs from 0:
    // 0x3231564E gives 4E, 56, 31, 32, which reads "NV12".
    for (int shift = 0; shift < 32; shift += 8) {
        text.push_back(static_cast<char>((fourcc >> shift) & 0xFF));
    }
    // In "Y16 " the last character that is no space is at index 2, so three stay.
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

struct Fourccs {
    HalCamera::FourccAnswer v4l2;
    HalCamera::FourccAnswer mplane;
    HalCamera::FourccAnswer drm;
};

Fourccs FourccsOf(uint32_t code, const LayoutInput& geometry)
{
    HalCamera::FourccRequest request{code, geometry.width, geometry.height, geometry.usage};
    return {HalCamera::V4l2PixelFormat(request), HalCamera::V4l2MplanePixelFormat(request),
            HalCamera::DrmFourcc(request)};
}

// The row's note, and why single-planar V4L2 is none at this size when the
// row has one.
std::string FourccNote(uint32_t code, const Fourccs& fourccs)
{
    const HalCamera::FormatFourccs* row = HalCamera::FindFormatFourccs(code);
    std::string note = row == nullptr ? "" : row->note;
    // A row that lists no single-planar format gets no explanation for its "-"; nor does one whose
    // multi-planar format is none as well.
    if (fourccs.v4l2.fourcc == 0 && fourccs.mplane.fourcc != 0 && row != nullptr && row->v4l2 != 0) {
        note += std::string("; single-planar V4L2: ") + fourccs.v4l2.reason;
    }
    return note;
}

const char* BasisText(uint32_t code)
{
    const HalCamera::FormatFourccs* row = HalCamera::FindFormatFourccs(code);
    if (row == nullptr) {
        return "-";
    }
    return row->basis == HalCamera::FourccBasis::LAYOUT ? "layout" : "graphics";
}

// Prints one line in up to three pieces and ends it at one of three places: refused, laid out
// without a size, or complete. Each way out writes the newline. The code has to be one the library
// has words for, as they go to %s without a null test.
void PrintWideRow(uint32_t code, const LayoutInput& geometry, LibraryReasons& reasons, FILE* out)
{
    LayoutReport report = ComputeLayout({code, geometry.width, geometry.height, geometry.usage}, reasons);
    std::fprintf(out, "%5" PRIu32 "  %-64s  ", code, HalCamera::FormatLayoutWords(code));
    if (report.Refused()) {
        std::fprintf(out, "refused: %s\n", report.reason.c_str());
        return;
    }
    const HalCamera::ImageLayout& prop = report.prop;
    std::fprintf(out, "%7" PRIu32 " %10" PRIu32 " %10" PRIu32 " %10" PRIu32 "  %-26s %12" PRIu64 "  %-34s", prop.stride,
                 prop.byteStride, prop.uOffset, prop.vOffset, OffsetList(prop.planeOffsets).c_str(), prop.size,
                 CalculatorText(code, geometry.usage).c_str());
    // Tested after the numbers are out, so a format without a size still shows its strides and
    // offsets; the reason takes the place of the fourcc columns.
    if (report.NoSize()) {
        std::fprintf(out, "  no size: %s\n", report.reason.c_str());
        return;
    }
    Fourccs fourccs = FourccsOf(code, geometry);
    std::fprintf(out, "  %-4s %-6s %-4s %-8s %s\n", FourccText(fourccs.v4l2.fourcc).c_str(),
                 FourccText(fourccs.mplane.fourcc).c_str(), FourccText(fourccs.drm.fourcc).c_str(), BasisText(code),
                 FourccNote(code, fourccs).c_str());
}

void PrintWide(const LayoutInput& geometry, LibraryReasons& reasons, FILE* out)
{
    // The widths repeat those in PrintWideRow; change them together, or the headings drift off
    // their columns.
    std::fprintf(out, "%5s  %-64s  %7s %10s %10s %10s  %-26s %12s  %-34s  %-4s %-6s %-4s %-8s %s\n", "code", "layout",
                 "stride", "byteStride", "uOffset", "vOffset", "plane offsets", "size", "calculator", "V4L2", "mplane",
                 "DRM", "rests on", "fourcc note");
    for (uint32_t code : ListedCodes()) {
        PrintWideRow(code, geometry, reasons, out);
    }
}

// The narrow table fits an 80-column terminal (a line of all 80 wraps on
// some): the numbers first, then the words, wrapped into what is left.
constexpr size_t LINE_WIDTH = 79;
// The fields take 5 + 7 + 9 + 10 + 4 + 4 = 39, the spaces 7 more, which leaves 79 - 46 = 33
// characters for the words.
constexpr int NUMBER_COLUMNS = 46;  // "%5s %7s %9s %10s %-4s %-4s  "

// Puts as many words on a line as fit. The result has at least one line, even for empty text,
// which PrintNarrow needs to end its row. The width must be above zero, or the cutting loop would
// take nothing off a word and not end.
std::vector<std::string> Wrap(const std::string& text, size_t width)
{
    std::vector<std::string> lines(1);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(' ', start);
        end = end == std::string::npos ? text.size() : end;
        std::string word = text.substr(start, end - start);
        start = end + 1;
        while (word.size() > width) {  // a word longer than the column is cut
            if (!lines.back().empty()) {
                lines.emplace_back();
            }
            // With width 4, "abcdefghij" leaves "abcd" and "efgh" here and "ij" for the code
            // below. The loop stops once the rest fits, so that rest has at least one character.
            lines.back() = word.substr(0, width);
            word.erase(0, width);
            lines.emplace_back();
        }
        // The 1 is the joining space: at width 33 a line of 28 takes a word of 4, but one of 5
        // starts the next line.
        if (!lines.back().empty() && lines.back().size() + 1 + word.size() > width) {
            lines.emplace_back();
        }
        lines.back() += (lines.back().empty() ? "" : " ") + word;
    }
    return lines;
}

std::string NarrowWords(uint32_t code, const LayoutReport& report)
{
    if (report.Refused()) {
        return "refused: " + report.reason;
    }
    // The words of an alias name the code it is laid out as.
    std::string words = HalCamera::FormatLayoutWords(code);
    if (report.NoSize()) {
        words += "; no size: " + report.reason;
    }
    return words;
}

void PrintNarrow(const LayoutInput& geometry, LibraryReasons& reasons, FILE* out)
{
    std::fprintf(out, "%5s %7s %9s %10s %-4s %-4s  %s\n", "code", "stride", "row bytes", "size", "V4L2", "DRM",
                 "layout");
    for (uint32_t code : ListedCodes()) {
        LayoutReport report = ComputeLayout({code, geometry.width, geometry.height, geometry.usage}, reasons);
        if (report.Refused()) {
            std::fprintf(out, "%5" PRIu32 " %7s %9s %10s %-4s %-4s  ", code, "-", "-", "-", "-", "-");
        } else {
            // Single-planar V4L2 where it describes the buffer, else multi-planar.
            Fourccs fourccs = report.NoSize() ? Fourccs{} : FourccsOf(code, geometry);
            uint32_t v4l2 = fourccs.v4l2.fourcc != 0 ? fourccs.v4l2.fourcc : fourccs.mplane.fourcc;
            std::fprintf(out, "%5" PRIu32 " %7" PRIu32 " %9" PRIu32 " %10" PRIu64 " %-4s %-4s  ", code,
                         report.prop.stride, report.prop.byteStride, report.prop.size, FourccText(v4l2).c_str(),
                         FourccText(fourccs.drm.fourcc).c_str());
        }
        std::vector<std::string> lines = Wrap(NarrowWords(code, report), LINE_WIDTH - NUMBER_COLUMNS);
        for (size_t i = 0; i < lines.size(); ++i) {
            // The first line follows the numbers and gets no padding; later ones get 46 spaces, so
            // that they start under it.
            std::fprintf(out, "%*s%s\n", i == 0 ? 0 : NUMBER_COLUMNS, "", lines[i].c_str());
        }
    }
}

}  // namespace

int FormatsCommand(const Args& args, CommandIo& io)
{
    ParsedOptions parsed;
    std::string error = ParseOptions(args, WithLayoutOptions({{"--wide", nullptr}}), parsed);
    // The size and usage that hold before the arguments are read. The format code in it is not
    // used here, since the tables supply their own for each row.
    LayoutInput geometry{0, 1920, 1080, 0};
    if (error.empty()) {
        error = ReadLayoutRequest(parsed, parsed.rest, geometry);
    }
    if (!error.empty()) {
        return UsageError(io, NAME, error);
    }
    bool wide = parsed.Has("--wide");
    ConfigurationFallback configuration(io);
    LibraryReasons reasons;
    std::fprintf(io.out, "%" PRIu32 "x%" PRIu32 ", usage 0x%" PRIx64 "; sizes in bytes, rounded up to 4096%s\n",
                 geometry.width, geometry.height, geometry.usage, wide ? "" : " (--wide: all)");
    if (wide) {
        PrintWide(geometry, reasons, io.out);
    } else {
        PrintNarrow(geometry, reasons, io.out);
    }
    return EXIT_OK;
}

}  // namespace Cambuf
