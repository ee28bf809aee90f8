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
// included: the layout, or {"line", "input", "error"}; false for the latter.
bool AppendBatchAnswer(std::string& out, uint64_t lineNumber, const char* begin, const char* end);

// Reads to the end of in; returns the number of malformed lines.
uint64_t RunBatch(FILE* in, FILE* out);

}  // namespace Cambuf

#endif
