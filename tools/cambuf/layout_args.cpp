/*
 * Turns parsed options and size words into a LayoutInput. ReadLayoutRequest converts the numeric
 * options first, then takes the size either from the words, through ReadSizeWords, or from --width
 * with --height, but not from both. The vector from WithLayoutOptions has to go to ParseOptions
 * beforehand, so that these options are recognised. Errors travel back as text, and an empty
 * string means success.
 */
#include "layout_args.h"

#include "number_parse.h"

namespace Cambuf {
namespace {

std::string ReadSizeWords(const Args& words, uint32_t& width, uint32_t& height)
{
    switch (words.size()) {
        case 0:
            return "";
        case 1:
            if (!ParseDimensions(words[0], width, height)) {
                return "bad size '" + words[0] + "' (expected WIDTHxHEIGHT, or WIDTH HEIGHT)";
            }
            return "";
        case 2:
            // WIDTHxHEIGHT in the first word already gives the full size, so in "1920x1080 30" the
            // second word is reported as extra, not the first as a bad width.
            if (ParseDimensions(words[0], width, height)) {
                return "unexpected argument '" + words[1] + "'";
            }
            if (!ParseU32(words[0], width)) {
                return "bad width '" + words[0] + "'";
            }
            if (!ParseU32(words[1], height)) {
                return "bad height '" + words[1] + "'";
            }
            return "";
        default:
            return "unexpected argument '" + words[2] + "'";
    }
}

}  // namespace

const std::vector<KnownOption>& LayoutOptions()
{
    static const std::vector<KnownOption> OPTIONS = {
        {"--usage", "a number"}, {"--width", "a number"}, {"--height", "a number"}};
    return OPTIONS;
}

std::vector<KnownOption> WithLayoutOptions(std::vector<KnownOption> own)
{
    // LayoutOptions returns a reference to one static vector, so both iterators belong to the same
    // range.
    own.insert(own.begin(), LayoutOptions().begin(), LayoutOptions().end());
    return own;
}

std::string ReadLayoutRequest(const ParsedOptions& parsed, const Args& sizeWords, LayoutInput& input)
{
    // Held apart from input until the checks below pass, so a lone --width leaves the size in
    // input as it was.
    uint32_t width = 0;
    uint32_t height = 0;
    std::string error = ReadNumber(parsed, "--width", width);
    if (error.empty()) {
        error = ReadNumber(parsed, "--height", height);
    }
    if (!error.empty()) {
        return error;
    }
    error = ReadNumber(parsed, "--usage", input.usage);
    if (!error.empty()) {
        return error;
    }
    bool hasWidth = parsed.Has("--width");
    bool hasHeight = parsed.Has("--height");
    if (!hasWidth && !hasHeight) {
        return ReadSizeWords(sizeWords, input.width, input.height);
    }
    if (!sizeWords.empty()) {
        return "give the size once: as WIDTHxHEIGHT, as WIDTH HEIGHT, or with --width and --height";
    }
    if (!hasWidth || !hasHeight) {
        return hasWidth ? "--width needs --height" : "--height needs --width";
    }
    input.width = width;
    input.height = height;
    return "";
}

}  // namespace Cambuf
