// cambuf layout FORMAT SIZE [--usage U] [--json] [--svg FILE] | layout --batch
#include <cinttypes>

#include "batch.h"
#include "camera_buffer_formats.h"
#include "camera_buffer_status.h"
#include "command.h"
#include "configuration_fallback.h"
#include "layout_args.h"
#include "layout_report.h"
#include "layout_svg.h"
#include "number_parse.h"
#include "option_parser.h"
#include "writable_file.h"

namespace Cambuf {
namespace {

constexpr const char NAME[] = "layout";

// Ends the line itself: {0, 2073600} comes out as "[0, 2073600]" and an empty list as "[]".
void PrintOffsets(const std::vector<uint32_t>& offsets, FILE* out)
{
    std::fprintf(out, "[");
    for (size_t i = 0; i < offsets.size(); ++i) {
        std::fprintf(out, i == 0 ? "%" PRIu32 : ", %" PRIu32, offsets[i]);
    }
    std::fprintf(out, "]\n");
}

// The input and the status are printed for every report. A refusal adds its reason and stops
// there, since prop then holds no result. A size of 0 is not a refusal, so its reason is printed
// along with the numbers.
void PrintText(const LayoutReport& report, FILE* out)
{
    const LayoutInput& in = report.input;
    const HalCamera::ImageLayout& prop = report.prop;
    // Either lookup can give nullptr, which %s must not be handed, so both have a fallback text
    // below.
    const char* calculator = CalculatorName(in.format, in.usage);
    const char* words = HalCamera::FormatLayoutWords(in.format);
    std::fprintf(out, "format        %" PRIu32 " (%s)\n", in.format, words != nullptr ? words : "unknown code");
    std::fprintf(out, "calculator    %s\n", calculator != nullptr ? calculator : "none");
    std::fprintf(out, "geometry      %" PRIu32 "x%" PRIu32 "\n", in.width, in.height);
    std::fprintf(out, "usage         0x%" PRIx64 "\n", in.usage);
    std::fprintf(out, "status        %s\n", HalCamera::CameraBufferStatusName(report.status).c_str());
    if (report.Refused()) {
        std::fprintf(out, "refused       %s\n", report.reason.c_str());
        return;
    }
    std::fprintf(out, "stride        %" PRIu32 " pixels, %" PRIu32 " bytes\n", prop.stride, prop.byteStride);
    std::fprintf(
        out, "chroma        u stride %" PRIu32 ", v stride %" PRIu32 ", u offset %" PRIu32 ", v offset %" PRIu32 "\n",
        prop.uStride, prop.vStride, prop.uOffset, prop.vOffset);
    std::fprintf(out, "plane offsets ");
    PrintOffsets(prop.planeOffsets, out);
    std::fprintf(out, "size          %" PRIu64 " bytes (rounded up to 4096)\n", prop.size);
    if (report.NoSize()) {
        std::fprintf(out, "no size       %s\n", report.reason.c_str());
    }
    std::fprintf(out, "exact size    %" PRIu64 " bytes, stride %" PRIu32 " pixels (before rounding and the limit)\n",
                 report.getSize, report.getStride);
}

// The summary goes to io.err, which keeps it out of the JSON lines on io.out. One refused line is
// enough for EXIT_REFUSED, even when the others were laid out.
int RunBatchCommand(CommandIo& io)
{
    ConfigurationFallback configuration(io);
    BatchCounts counts = RunBatch(io.in, io.out);
    if (counts.refused == 0) {
        return EXIT_OK;
    }
    std::fprintf(io.err, "cambuf layout: %" PRIu64 " of %" PRIu64 " lines refused\n", counts.refused, counts.lines);
    return EXIT_REFUSED;
}

}  // namespace

// Checks the arguments before any layout is computed and reports a bad one through UsageError.
// After that the report is printed, a refusal ends the command, and only an accepted layout is
// drawn into the SVG file. When that last write fails, the table or JSON has already gone to
// io.out.
int LayoutCommand(const Args& args, CommandIo& io)
{
    ParsedOptions parsed;
    std::string error = ParseOptions(
        args, WithLayoutOptions({{"--json", nullptr}, {"--svg", "a file name"}, {"--batch", nullptr}}), parsed);
    if (!error.empty()) {
        return UsageError(io, NAME, error);
    }
    if (parsed.Has("--batch")) {
        // Counts the raw arguments, not the parsed ones, so --batch --json or a second --batch is
        // turned down just like a stray word.
        if (args.size() != 1) {
            return UsageError(io, NAME, "--batch takes no other arguments");
        }
        return RunBatchCommand(io);
    }
    const Args& positional = parsed.rest;
    if (positional.empty()) {
        return UsageError(io, NAME, "expected FORMAT WIDTHxHEIGHT");
    }
    LayoutInput input{0, 0, 0, 0};
    if (!ParseU32(positional[0], input.format)) {
        return UsageError(io, NAME, "bad format '" + positional[0] + "'");
    }
    Args sizeWords(positional.begin() + 1, positional.end());
    // ReadLayoutRequest accepts a missing size and would leave 0x0 here, so the command asks for
    // one itself. One of --width and --height is enough to pass this test; ReadLayoutRequest then
    // names the missing one.
    if (sizeWords.empty() && !parsed.Has("--width") && !parsed.Has("--height")) {
        return UsageError(io, NAME, "expected a size after the format: WIDTHxHEIGHT, or WIDTH HEIGHT");
    }
    error = ReadLayoutRequest(parsed, sizeWords, input);
    if (!error.empty()) {
        return UsageError(io, NAME, error);
    }
    bool json = parsed.Has("--json");
    const std::string* svg = parsed.Value("--svg");
    // ParseOptions rejects an empty value, so an empty path means that --svg was not given.
    std::string svgPath = svg != nullptr ? *svg : "";
    if (!svgPath.empty()) {
        std::string why = WhyNotWritable(svgPath);
        if (!why.empty()) {
            return UsageError(io, NAME, "cannot write '" + svgPath + "': " + why);
        }
    }
    ConfigurationFallback configuration(io);
    // Has to exist before ComputeLayout runs, which reads the library's error lines through it.
    LibraryReasons reasons;
    LayoutReport report = ComputeLayout(input, reasons);
    if (json) {
        std::string text;
        AppendLayoutJson(text, report);
        std::fprintf(io.out, "%s\n", text.c_str());
    } else {
        PrintText(report, io.out);
    }
    if (report.Refused()) {
        return EXIT_REFUSED;
    }
    if (!svgPath.empty()) {
        std::string why = WriteWholeFile(svgPath, LayoutSvg(report));
        if (!why.empty()) {
            return UsageError(io, NAME, "cannot write '" + svgPath + "': " + why);
        }
    }
    return EXIT_OK;
}

}  // namespace Cambuf
