/*
 * Turns the typed words or the two options into one width and height, and refuses a mix of both
 * forms. Options are settled first and return early, so the switch on the word count runs only
 * without them. The returned text carries the error, and the outputs count only when it is empty.
 */
#include "geometry_args.h"

#include "number_parse.h"

namespace Cambuf {

std::string ResolveGeometry(const GeometryArgs& args, uint32_t& width, uint32_t& height)
{
    bool fromOptions = args.width.has_value() || args.height.has_value();
    if (fromOptions && !args.words.empty()) {
        return "give the size once: as WIDTHxHEIGHT, as WIDTH HEIGHT, or with --width and --height";
    }
    if (fromOptions) {
        if (!args.width.has_value() || !args.height.has_value()) {
            return args.width.has_value() ? "--width needs --height" : "--height needs --width";
        }
        width = *args.width;
        height = *args.height;
        return "";
    }
    switch (args.words.size()) {
        case 0:
            return "";
        case 1:
            if (!ParseDimensions(args.words[0], width, height)) {
                return "bad size '" + args.words[0] + "' (expected WIDTHxHEIGHT, or WIDTH HEIGHT)";
            }
            return "";
        case 2:
            // A full size in the first word makes the second one surplus: "1920x1080 720" blames
            // "720" instead of calling "1920x1080" a bad width.
            if (ParseDimensions(args.words[0], width, height)) {
                return "unexpected argument '" + args.words[1] + "'";
            }
            if (!ParseU32(args.words[0], width)) {
                return "bad width '" + args.words[0] + "'";
            }
            if (!ParseU32(args.words[1], height)) {
                return "bad height '" + args.words[1] + "'";
            }
            return "";
        default:
            return "unexpected argument '" + args.words[2] + "'";
    }
}

}  // namespace Cambuf
