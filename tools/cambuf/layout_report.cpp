#include "layout_report.h"

#include <charconv>

#include "cam_image_util.h"
#include "image_format/image_format_calc.h"
#include "image_format/size_stride_calculator.h"
#include "usage.h"

namespace Cambuf {

LayoutReport ComputeLayout(const LayoutInput& input)
{
    HalCamera::Usage usage(input.usage);
    LayoutReport report{input, 0, HalCamera::ImageProperty(input.width, input.height, input.format), 0, 0};
    report.status = HalCamera::ImageFormatCalc::Calc(usage, report.prop);
    report.getStride = HalCamera::ImageFormatCalc::GetStride(input.width, input.format, usage);
    report.getSize = HalCamera::ImageFormatCalc::GetSize(input.width, input.height, input.format, usage);
    return report;
}

const char* CalculatorName(uint32_t format, uint64_t usage)
{
    return HalCamera::GetSizeStrideCalculatorName(HalCamera::CamImageUtil::ConvertFormat(format, usage));
}

void AppendUnsigned(std::string& out, uint64_t value)
{
    char digits[24];
    char* end = std::to_chars(digits, digits + sizeof(digits), value).ptr;
    out.append(digits, end);
}

void AppendSigned(std::string& out, int64_t value)
{
    char digits[24];
    char* end = std::to_chars(digits, digits + sizeof(digits), value).ptr;
    out.append(digits, end);
}

void AppendJsonString(std::string& out, const char* begin, const char* end)
{
    static const char HEX[] = "0123456789abcdef";
    out.push_back('"');
    for (const char* p = begin; p < end; ++p) {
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

namespace {

void AppendField(std::string& out, const char* key, uint64_t value)
{
    out.append(key);
    AppendUnsigned(out, value);
}

}  // namespace

void AppendLayoutJson(std::string& out, const LayoutReport& report)
{
    const HalCamera::ImageProperty& prop = report.prop;
    AppendField(out, "{\"format\":", report.input.format);
    AppendField(out, ",\"width\":", report.input.width);
    AppendField(out, ",\"height\":", report.input.height);
    AppendField(out, ",\"usage\":", report.input.usage);
    out.append(",\"status\":");
    AppendSigned(out, report.status);
    AppendField(out, ",\"stride\":", prop.stride);
    AppendField(out, ",\"byteStride\":", prop.byteStride);
    AppendField(out, ",\"size\":", prop.size);
    AppendField(out, ",\"uStride\":", prop.uStride);
    AppendField(out, ",\"vStride\":", prop.vStride);
    AppendField(out, ",\"uOffset\":", prop.uOffset);
    AppendField(out, ",\"vOffset\":", prop.vOffset);
    out.append(",\"offsetVec\":[");
    for (size_t i = 0; i < prop.offsetVec.size(); ++i) {
        if (i != 0) {
            out.push_back(',');
        }
        AppendUnsigned(out, prop.offsetVec[i]);
    }
    out.push_back(']');
    AppendField(out, ",\"getStride\":", report.getStride);
    AppendField(out, ",\"getSize\":", report.getSize);
    out.push_back('}');
}

}  // namespace Cambuf
