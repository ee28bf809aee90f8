// One layout as the library computes it: the layout record and its status,
// the unrounded stride and size queries for the same input, and the
// library's own reason when it refused or gave no size.
#ifndef CAMBUF_TOOL_LAYOUT_REPORT_H
#define CAMBUF_TOOL_LAYOUT_REPORT_H

#include <cstdint>
#include <string>

#include "camera_buffer_status.h"
#include "camera_buffer_layout.h"
#include "library_log.h"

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
    HalCamera::ImageLayout prop;  // a result only when the layout is not refused
    uint32_t getStride;
    uint64_t getSize;
    std::string reason;  // of a refusal, or of a size of 0

    bool Refused() const { return status != HalCamera::OK; }
    bool NoSize() const { return !Refused() && prop.size == 0; }
};

LayoutReport ComputeLayout(const LayoutInput& input, LibraryReasons& reasons);

// "Yuv420SP_C<1>" for 269 and its aliases, nullptr without a calculator.
const char* CalculatorName(uint32_t format, uint64_t usage);

// One JSON object, no newline. A refused layout carries its status and
// reason and no layout fields. A line number other than 0 comes first, as
// "line", to tie a batch answer to its input line.
void AppendLayoutJson(std::string& out, const LayoutReport& report, uint64_t lineNumber = 0);
void AppendUnsigned(std::string& out, uint64_t value);
void AppendJsonString(std::string& out, const char* begin, const char* end);
void AppendJsonString(std::string& out, const std::string& text);

}  // namespace Cambuf

#endif
