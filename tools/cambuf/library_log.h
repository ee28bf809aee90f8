// The library's own log while cambuf runs. cambuf says in its own words what
// matters, so by default the library's lines reach no terminal; --verbose
// shows them live on standard error and --log FILE appends them to a file.
// A refusal's reason is the library's own error line, captured for it.
#ifndef CAMBUF_TOOL_LIBRARY_LOG_H
#define CAMBUF_TOOL_LIBRARY_LOG_H

#include <string>

#include "hilog/log_capture.h"

namespace Cambuf {

struct LibraryLogChoice {
    bool verbose = false;
    std::string file;  // empty: no file
};

void RouteLibraryLog(const LibraryLogChoice& choice);

// The library's error lines since the last Take, as one reason.
class LibraryReasons {
public:
    // The lines without their "T:7 Verify<958>: [CBA]" prefix, joined by "; ".
    std::string Take();

private:
    HiLogHost::LogCapture m_capture;
};

}  // namespace Cambuf

#endif
