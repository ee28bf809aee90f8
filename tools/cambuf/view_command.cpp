// cambuf view FILE --png OUT.png [--usage U] [--bayer ORDER]
#include "command.h"
#include "configuration_fallback.h"
#include "frame_picture.h"
#include "frame_view.h"
#include "option_parser.h"
#include "writable_file.h"

namespace Cambuf {
namespace {
constexpr const char NAME[] = "view";
}  // namespace

int ViewCommand(const Args& args, CommandIo& io)
{
    ParsedOptions parsed;
    // The first error found is the one reported: each later check leaves error alone once it is
    // set.
    std::string error = ParseOptions(
        args, {{"--png", "a file name"}, {"--usage", "a number"}, {"--bayer", "RGGB, BGGR, GRBG or GBRG"}}, parsed);
    FrameView view;
    if (error.empty()) {
        error = ReadNumber(parsed, "--usage", view.usage);
    }
    // When rest is neither empty nor of size 1 it holds at least two arguments, so rest[1] exists;
    // "a.raw b.raw" reports 'b.raw'.
    if (error.empty() && parsed.rest.size() != 1) {
        error = parsed.rest.empty() ? "expected a frame file" : "unexpected argument '" + parsed.rest[1] + "'";
    }
    if (error.empty() && parsed.Value("--png") == nullptr) {
        error = "expected --png OUT.png";
    }
    if (const std::string* order = parsed.Value("--bayer")) {
        view.bayerOrder = *order;
        if (error.empty() && !IsBayerOrder(*order)) {
            error = "bad bayer '" + *order + "' (RGGB, BGGR, GRBG or GBRG)";
        }
    }
    if (!error.empty()) {
        return UsageError(io, NAME, error);
    }
    // The dereference relies on the check above, which has already returned when --png is absent.
    const std::string& pngPath = *parsed.Value("--png");
    std::string why = WhyNotWritable(pngPath);
    if (!why.empty()) {
        return UsageError(io, NAME, "cannot write '" + pngPath + "': " + why);
    }
    // Declared before ViewFrame and kept to the end of the function, so it is alive for the whole
    // call.
    ConfigurationFallback configuration(io);
    why = ViewFrame(parsed.rest[0], pngPath, view);
    if (!why.empty()) {
        return UsageError(io, NAME, why);
    }
    // The output path is printed only once ViewFrame has succeeded.
    std::fprintf(io.out, "%s\n", pngPath.c_str());
    return EXIT_OK;
}

}  // namespace Cambuf
