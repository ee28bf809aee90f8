// "layout --batch": one line "FORMAT WIDTH HEIGHT USAGE" (or "FORMAT
// WIDTHxHEIGHT USAGE") in, one JSON object out, for a million lines in a
// few seconds. Blank lines and '#' comments are
// skipped; the answers carry the number of their input line.
#ifndef CAMBUF_TOOL_BATCH_H
#define CAMBUF_TOOL_BATCH_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "layout_report.h"

namespace Cambuf {

// nullptr when the line holds four numbers that fit their fields, or the
// format, the size as WIDTHxHEIGHT and the usage; otherwise the reason.
const char* ParseBatchLine(const char* begin, const char* end, LayoutInput& input);

// Blank lines and lines whose first non-blank character is '#' ask nothing.
bool IsCommentOrBlank(const char* begin, const char* end);

// Appends the answer to one input line (given without its newline), newline
// included: the layout, or {"line", "input", "error"} for a malformed line;
// either begins with "line", the line's number. False when the line is
// malformed or the library refused its layout.
bool AppendBatchAnswer(std::string& out, uint64_t lineNumber, const char* begin, const char* end,
                       LibraryReasons& reasons);

struct BatchCounts {
    uint64_t lines;    // answered: neither blank nor a comment
    uint64_t refused;  // malformed lines and refused layouts
};

// Reads to the end of in, answering every line that asks something.
BatchCounts RunBatch(FILE* in, FILE* out);

}  // namespace Cambuf

#endif
