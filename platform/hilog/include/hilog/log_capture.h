// Host-only controls of the log stand-in: display level, file sink and a
// capture object that records every line whatever the display level.
#ifndef PLATFORM_HILOG_LOG_CAPTURE_H
#define PLATFORM_HILOG_LOG_CAPTURE_H

#include <cstdarg>
#include <string>
#include <vector>

#include "hilog/log.h"

namespace HiLogHost {

struct CapturedLine {
    LogLevel level;
    unsigned int domain;
    std::string tag;
    std::string text;
    HiLogDictRecord dict;
};

// Lines below this level are not written to standard error. Initially taken
// from the environment variable HILOG_DISPLAY_LEVEL (D, I, W, E, F or 3..7);
// default W.
void SetDisplayLevel(LogLevel level);
LogLevel GetDisplayLevel();

// Also append displayed lines to this file; empty stops it. Initially taken
// from HILOG_FILE.
void SetLogFile(const std::string& path);

// Whether displayed lines go to standard error (initially yes). A tool that
// keeps the terminal for its own output turns it off and keeps the file.
void SetStandardErrorShown(bool shown);

// Removes the privacy flags and applies printf formatting.
std::string FormatMessage(const char* fmt, va_list args);

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<CapturedLine> Lines() const;
    // Lines whose text contains the fragment.
    std::vector<CapturedLine> Matching(const std::string& fragment) const;
    bool Contains(const std::string& fragment) const;
    size_t Count(const std::string& fragment) const;
    void Clear();

    void Record(CapturedLine line);

private:
    struct State;
    State* m_state;
};

}  // namespace HiLogHost

#endif
