/*
 * Asks the camera buffer library for one layout and writes the answer as JSON. ComputeLayout
 * gathers the status, the layout record, the two unrounded queries and, where needed, the logged
 * reason into one LayoutReport, which AppendLayoutJson turns into an object. The Append functions
 * add to the end of the caller's string and keep what is there, so one text can be built from
 * several calls.
 */
#include "layout_report.h"

#include <charconv>

#include "camera_buffer_operator.h"
#include "camera_buffer_status.h"

namespace Cambuf {

namespace {

const char* const NO_REASON = "the library logged no reason (is its log level below 1?)";

}  // namespace

// Calc returns a status, and the reason behind it is found in the log, so the order of the calls
// matters. The first Take drops lines left from earlier work, such as a previous layout with the
// same reasons object. The reason is then taken straight after Calc, before the two queries can
// log lines of their own.
LayoutReport ComputeLayout(const LayoutInput& input, LibraryReasons& reasons)
{
    LayoutReport report{input, 0, {}, 0, 0, ""};
    (void)reasons.Take();
    report.status =
        HalCamera::CameraBufferLayout::Calc(input.width, input.height, input.format, input.usage, report.prop);
    if (report.Refused() || report.NoSize()) {
        report.reason = reasons.Take();
        if (report.reason.empty()) {
            report.reason = NO_REASON;
        }
    }
    using HalCamera::CameraBufferOperator;
    report.getStride = CameraBufferOperator::CalcImageStride(input.width, input.height, input.format, input.usage);
    report.getSize = CameraBufferOperator::CalcImageSize(input.width, input.height, input.format, input.usage);
    (void)reasons.Take();  // the two queries repeat what the layout said
    return report;
}

const char* CalculatorName(uint32_t format, uint64_t usage)
{
    return HalCamera::CameraBufferLayout::CalculatorName(format, usage);
}

void AppendUnsigned(std::string& out, uint64_t value)
{
    // The largest value, 18446744073709551615, has 20 digits, so to_chars has room for it. It
    // writes no terminating zero, hence the append by range.
    char digits[24];
    char* end = std::to_chars(digits, digits + sizeof(digits), value).ptr;
    out.append(digits, end);
}

void AppendJsonString(std::string& out, const char* begin, const char* end)
{
    static const char HEX[] = "0123456789abcdef";
    out.push_back('"');
    for (const char* p = begin; p < end; ++p) {
        // Where char is signed, a byte such as 0xE9 would be negative and index HEX out of bounds.
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c < 0x20 || c >= 0x7F) {
            // Input bytes are not known to be UTF-8: escape all but printable ASCII.
            out.append("\\u00");
            out.push_back(HEX[c >> 4]);
            out.push_back(HEX[c & 0xF]);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    out.push_back('"');
}

void AppendJsonString(std::string& out, const std::string& text)
{
    AppendJsonString(out, text.data(), text.data() + text.size());
}

namespace {

// The key is copied as it stands, so it brings its own quotes and colon, and a leading comma
// unless it opens the object.
void AppendField(std::string& out, const char* key, uint64_t value)
{
    out.append(key);
    AppendUnsigned(out, value);
}

}  // namespace

void AppendLayoutJson(std::string& out, const LayoutReport& report, uint64_t lineNumber)
{
    const HalCamera::ImageLayout& prop = report.prop;
    out.push_back('{');
    // The comma is written here because "format" brings none: without a line number it is the
    // first key.
    if (lineNumber != 0) {
        AppendField(out, "\"line\":", lineNumber);
        out.push_back(',');
    }
    AppendField(out, "\"format\":", report.input.format);
    AppendField(out, ",\"width\":", report.input.width);
    AppendField(out, ",\"height\":", report.input.height);
    AppendField(out, ",\"usage\":", report.input.usage);
    out.append(",\"status\":");
    AppendJsonString(out, HalCamera::CameraBufferStatusName(report.status));
    if (report.Refused()) {
        out.append(",\"refused\":");
        AppendJsonString(out, report.reason);
        out.push_back('}');
        return;
    }
    AppendField(out, ",\"stride\":", prop.stride);
    AppendField(out, ",\"byteStride\":", prop.byteStride);
    AppendField(out, ",\"size\":", prop.size);
    AppendField(out, ",\"uStride\":", prop.uStride);
    AppendField(out, ",\"vStride\":", prop.vStride);
    AppendField(out, ",\"uOffset\":", prop.uOffset);
    AppendField(out, ",\"vOffset\":", prop.vOffset);
    out.append(",\"offsetVec\":[");
    for (size_t i = 0; i < prop.planeOffsets.size(); ++i) {
        if (i != 0) {
            out.push_back(',');
        }
        AppendUnsigned(out, prop.planeOffsets[i]);
    }
    out.push_back(']');
    AppendField(out, ",\"getStride\":", report.getStride);
    AppendField(out, ",\"getSize\":", report.getSize);
    if (report.NoSize()) {
        out.append(",\"noSize\":");
        AppendJsonString(out, report.reason);
    }
    out.push_back('}');
}

}  // namespace Cambuf
