// One layout as the library computes it: Calc's record and status, and the
// answers of GetStride and GetSize for the same input.
#ifndef CAMBUF_TOOL_LAYOUT_REPORT_H
#define CAMBUF_TOOL_LAYOUT_REPORT_H

#include <cstdint>
#include <string>

#include "image_property.h"

namespace Cambuf {

struct LayoutInput {
    uint32_t format;
    uint32_t width;
    uint32_t height;
    uint64_t usage;
};

struct LayoutReport {
    LayoutInput input;
    int32_t status;
    HalCamera::ImageProperty prop;  // as Calc left it, also on failure
    uint32_t getStride;
    uint64_t getSize;
};

LayoutReport ComputeLayout(const LayoutInput& input);

// "Yuv420SP_C<1>" for 269 and its aliases, nullptr without a calculator.
const char* CalculatorName(uint32_t format, uint64_t usage);

// One JSON object, no newline.
void AppendLayoutJson(std::string& out, const LayoutReport& report);
void AppendUnsigned(std::string& out, uint64_t value);
void AppendSigned(std::string& out, int64_t value);
void AppendJsonString(std::string& out, const char* begin, const char* end);

}  // namespace Cambuf

#endif
