/*
 * Turns the demo's argument list into DemoOptions, stopping at the first problem and handing its
 * text back as the reason. Options that are not given keep the values the caller passed in. On
 * failure, fields read before the faulty option may already have changed.
 */
#include "demo_options.h"

#include "number_parse.h"
#include "option_parser.h"

namespace Cambuf {
namespace {
constexpr uint32_t MAX_PREVIEWS = 64;
// The session cuts a 320x240 thumbnail out of a preview and maintains the
// first 64 KiB of a preview's chroma plane.
constexpr uint32_t MIN_PREVIEW_WIDTH = 640;
constexpr uint32_t MIN_PREVIEW_HEIGHT = 480;

// An absent option counts as success and leaves width and height alone.
std::string ReadSize(const ParsedOptions& parsed, const std::string& name, uint32_t& width, uint32_t& height)
{
    const std::string* value = parsed.Value(name);
    if (value == nullptr || ParseDimensions(*value, width, height)) {
        return "";
    }
    return "bad value for " + name + ": " + *value;
}

}  // namespace

const char DEMO_SYNOPSIS[] = "[--previews N] [--preview WxH] [--raw WxH] [--out DIR] [--verbose]";

namespace {

std::string ReadDemoOptions(const Args& args, DemoOptions& options)
{
    ParsedOptions parsed;
    std::string error = ParseOptions(
        args, {{"--previews", "a number"}, {"--preview", "a size WxH"}, {"--raw", "a size WxH"}, {"--out", "a folder"}},
        parsed);
    if (!error.empty()) {
        return error;
    }
    if (!parsed.rest.empty()) {
        return "unexpected argument '" + parsed.rest[0] + "'";
    }
    // Dereferencing Value relies on the caller's previewCount being in range, as the default 3 is:
    // then just a value that was given can fail.
    if (!ReadNumber(parsed, "--previews", options.previewCount).empty() || options.previewCount < 1 ||
        options.previewCount > MAX_PREVIEWS) {
        return "bad value for --previews: " + *parsed.Value("--previews") + " (1 to 64)";
    }
    error = ReadSize(parsed, "--preview", options.previewWidth, options.previewHeight);
    if (error.empty()) {
        error = ReadSize(parsed, "--raw", options.rawWidth, options.rawHeight);
    }
    if (!error.empty()) {
        return error;
    }
    // Checked after both sizes are read. The default 1920x1080 passes, so with it a failure means
    // --preview was given and Value is not null.
    if (options.previewWidth < MIN_PREVIEW_WIDTH || options.previewHeight < MIN_PREVIEW_HEIGHT) {
        return "--preview " + *parsed.Value("--preview") +
               " is too small: at least 640x480, since the session cuts a 320x240 thumbnail out of a preview "
               "and maintains 64 KiB of its chroma plane";
    }
    if (parsed.Value("--out") != nullptr) {
        options.outDir = *parsed.Value("--out");
    }
    return "";
}

}  // namespace

bool ParseDemoOptions(const Args& args, DemoOptions& options, std::string& error)
{
    error = ReadDemoOptions(args, options);
    return error.empty();
}

}  // namespace Cambuf
