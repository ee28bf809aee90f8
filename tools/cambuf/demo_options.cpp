/*
 * Reads the demo's arguments as pairs of option and value, writing each value straight into the
 * caller's options. Options that are not given keep their defaults, a repeated one takes its last
 * value, and the first problem stops the parse with a reason, leaving earlier values in place.
 */
#include "demo_options.h"

#include "number_parse.h"

namespace Cambuf {
namespace {
constexpr uint32_t MAX_PREVIEWS = 64;
// The session cuts a 320x240 thumbnail out of a preview and maintains the
// first 64 KiB of a preview's chroma plane.
constexpr uint32_t MIN_PREVIEW_WIDTH = 640;
constexpr uint32_t MIN_PREVIEW_HEIGHT = 480;
}  // namespace

const char DEMO_SYNOPSIS[] = "[--previews N] [--preview WxH] [--raw WxH] [--out DIR] [--verbose]";

bool ParseDemoOptions(const Args& args, DemoOptions& options, std::string& error)
{
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& name = args[i];
        // The name is checked before its value, so a misspelt last argument is reported as unknown
        // and not as lacking a value.
        if (name != "--previews" && name != "--preview" && name != "--raw" && name != "--out") {
            error = "unknown option " + name;
            return false;
        }
        if (i + 1 == args.size()) {
            error = name + " needs a value";
            return false;
        }
        // The extra increment consumes the value, so the loop goes on at the next option name.
        const std::string& value = args[++i];
        bool ok = true;
        if (name == "--previews") {
            // Both ends are allowed: 1 and 64 pass, 0 and 65 do not.
            ok = ParseU32(value, options.previewCount) && options.previewCount >= 1 &&
                 options.previewCount <= MAX_PREVIEWS;
        } else if (name == "--preview") {
            ok = ParseDimensions(value, options.previewWidth, options.previewHeight);
        } else if (name == "--raw") {
            ok = ParseDimensions(value, options.rawWidth, options.rawHeight);
        } else {
            options.outDir = value;
        }
        if (!ok) {
            error = "bad value for " + name + ": " + value;
            return false;
        }
        // A well-formed but small size gets its own reason: 320x240 parses, then fails here.
        if (name == "--preview" &&
            (options.previewWidth < MIN_PREVIEW_WIDTH || options.previewHeight < MIN_PREVIEW_HEIGHT)) {
            error = "--preview " + value +
                    " is too small: at least 640x480, since the session cuts a 320x240 thumbnail out of a preview "
                    "and maintains 64 KiB of its chroma plane";
            return false;
        }
    }
    return true;
}

}  // namespace Cambuf
