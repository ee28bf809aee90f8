// The library's own log while cambuf runs. cambuf says in its own words what
// matters, so by default the library's lines reach no terminal; --verbose
// shows them live on standard error and --log FILE appends them to a file.
// A refusal's reason is the library's own error line, captured for it.
#ifndef CAMBUF_TOOL_LIBRARY_LOG_H
#define CAMBUF_TOOL_LIBRARY_LOG_H

#include <string>
#include <vector>

#include "hilog/log_capture.h"

namespace Cambuf {

struct LibraryLogChoice {
    bool verbose = false;
    std::string file;  // empty: no file
};

// With HILOG_DISPLAY_LEVEL unset, the lines shown are all of them.
void RouteLibraryLog(const LibraryLogChoice& choice);

// Empty when HILOG_DISPLAY_LEVEL is unset or names a level of the host
// logger; otherwise the sentence that says what it may be.
std::string CheckDisplayLevelVariable();

// The error lines from index from on, without their "T:7 Verify<958>: [CBA]"
// prefix, joined by "; ": the library's reason for what it refused.
std::string ErrorReason(const std::vector<HiLogHost::CapturedLine>& lines, size_t from);

// The library's error lines since the last Take, as one reason.
class LibraryReasons {
public:
    std::string Take();

private:
    HiLogHost::LogCapture m_capture;
};

}  // namespace Cambuf

#endif
