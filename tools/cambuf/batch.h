// "layout --batch": one line "FORMAT WIDTH HEIGHT USAGE" in, one JSON object
// out, for a million lines in a few seconds.
#ifndef CAMBUF_TOOL_BATCH_H
#define CAMBUF_TOOL_BATCH_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "layout_report.h"

namespace Cambuf {

// nullptr when the line holds exactly four numbers that fit their fields;
// otherwise the reason.
const char* ParseBatchLine(const char* begin, const char* end, LayoutInput& input);

// Appends the answer to one input line (given without its newline), newline
// included: the layout, or {"line", "input", "error"} for a malformed line.
// False when the line is malformed or the library refused its layout.
bool AppendBatchAnswer(std::string& out, uint64_t lineNumber, const char* begin, const char* end,
                       LibraryReasons& reasons);

struct BatchCounts {
    uint64_t lines;
    uint64_t refused;  // malformed lines and refused layouts
};

// Reads to the end of in.
BatchCounts RunBatch(FILE* in, FILE* out);

}  // namespace Cambuf

#endif
