// The library's log while the demo runs: every line is kept and written into
// a file; the terminal shows it only with --verbose. The demo reads back the
// lines it expects from what was kept.
#ifndef CAMBUF_TOOL_DEMO_LOG_H
#define CAMBUF_TOOL_DEMO_LOG_H

#include <string>
#include <vector>

#include "hilog/log.h"
#include "hilog/log_capture.h"

namespace Cambuf {

class DemoLog {
public:
    explicit DemoLog(std::string path);
    // Writes the file if Save was not called.
    ~DemoLog();
    DemoLog(const DemoLog&) = delete;
    DemoLog& operator=(const DemoLog&) = delete;

    const std::string& Path() const { return m_path; }
    // A point in the log to read from.
    size_t Mark() const { return m_capture.Lines().size(); }
    // The texts of the lines since mark that contain fragment.
    std::vector<std::string> Since(size_t mark, const std::string& fragment) const;
    // The library's error lines since mark as one reason; empty when none.
    std::string ErrorsSince(size_t mark) const;
    // false when the file cannot be written.
    bool Save();

private:
    std::string m_path;
    HiLogHost::LogCapture m_capture;
    bool m_saved = false;
};

}  // namespace Cambuf

#endif
