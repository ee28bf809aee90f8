// cambuf formats [WIDTHxHEIGHT] [--usage U]
#include <algorithm>
#include <cinttypes>
#include <vector>

#include "cam_image_util.h"
#include "camera_buffer_status.h"
#include "command.h"
#include "image_format/format_calculator_table.h"
#include "layout_report.h"
#include "number_parse.h"

namespace Cambuf {
namespace {

constexpr const char NAME[] = "formats";

std::vector<uint32_t> ListedCodes()
{
#define LISTED_CODE(code, calculator, unit) code,
    std::vector<uint32_t> codes = {IMAGE_FORMAT_CALCULATORS(LISTED_CODE) 260, 268};
#undef LISTED_CODE
    std::sort(codes.begin(), codes.end());
    return codes;
}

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

void PrintRow(uint32_t code, const LayoutInput& geometry, FILE* out)
{
    const char* calculator = CalculatorName(code, geometry.usage);
    uint32_t resolved = HalCamera::CamImageUtil::ConvertFormat(code, geometry.usage);
    if (calculator == nullptr) {
        std::fprintf(out, "%5" PRIu32 "  none%s\n", code,
                     code == 260 ? " (260 is laid out as 269 only with usage bit 5 or 6)" : "");
        return;
    }
    std::string name = calculator;
    if (resolved != code) {
        name += " as " + std::to_string(resolved);
    }
    LayoutReport report = ComputeLayout({code, geometry.width, geometry.height, geometry.usage});
    const HalCamera::ImageProperty& prop = report.prop;
    std::fprintf(out, "%5" PRIu32 "  %-48s %7" PRIu32 " %10" PRIu32 " %10" PRIu32 " %10" PRIu32 "  %-26s", code,
                 name.c_str(), prop.stride, prop.byteStride, prop.uOffset, prop.vOffset,
                 OffsetList(prop.offsetVec).c_str());
    if (report.status == HalCamera::OK) {
        std::fprintf(out, " %12" PRIu64 "\n", prop.size);
    } else {
        std::fprintf(out, " %12" PRIu64 " Calc failed (0x%" PRIx32 ")\n", prop.size,
                     static_cast<uint32_t>(report.status));
    }
}

}  // namespace

int FormatsCommand(const Args& args, CommandIo& io)
{
    LayoutInput geometry{0, 1920, 1080, 0};
    bool sized = false;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--usage") {
            if (i + 1 == args.size() || !ParseU64(args[i + 1], geometry.usage)) {
                return UsageError(io, NAME, "--usage needs a number");
            }
            ++i;
        } else if (args[i].rfind("--", 0) == 0) {
            return UsageError(io, NAME, "unknown option '" + args[i] + "'");
        } else if (sized) {
            return UsageError(io, NAME, "unexpected argument '" + args[i] + "'");
        } else if (!ParseDimensions(args[i], geometry.width, geometry.height)) {
            return UsageError(io, NAME, "bad size '" + args[i] + "' (expected WIDTHxHEIGHT)");
        } else {
            sized = true;
        }
    }
    std::fprintf(io.out, "%" PRIu32 "x%" PRIu32 ", usage 0x%" PRIx64 "; size is rounded to 4096 as Calc stores it\n",
                 geometry.width, geometry.height, geometry.usage);
    std::fprintf(io.out, "%5s  %-48s %7s %10s %10s %10s  %-26s %12s\n", "code", "calculator", "stride", "byteStride",
                 "uOffset", "vOffset", "offsetVec", "size");
    for (uint32_t code : ListedCodes()) {
        PrintRow(code, geometry, io.out);
    }
    return EXIT_OK;
}

}  // namespace Cambuf
