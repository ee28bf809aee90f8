/*
 * Keeps the library's log lines in memory and answers questions about them by position: a mark is
 * the number of lines captured so far, so reading from it yields just what came later. Saving
 * writes all captured lines to the file at once.
 */
#include "demo_log.h"

#include <cstdio>
#include <utility>

#include "library_log.h"

namespace Cambuf {
namespace {

char LevelLetter(LogLevel level)
{
    switch (level) {
        case LOG_DEBUG:
            return 'D';
        case LOG_INFO:
            return 'I';
        case LOG_WARN:
            return 'W';
        case LOG_ERROR:
            return 'E';
        default:
            return 'F';
    }
}

}  // namespace

DemoLog::DemoLog(std::string path) : m_path(std::move(path)) {}

DemoLog::~DemoLog()
{
    if (!m_saved) {
        (void)Save();
    }
}

std::vector<std::string> DemoLog::Since(size_t mark, const std::string& fragment) const
{
    std::vector<std::string> texts;
    std::vector<HiLogHost::CapturedLine> lines = m_capture.Lines();
    for (size_t i = mark; i < lines.size(); ++i) {
        // An empty fragment is found in every line, which returns everything since the mark.
        if (lines[i].text.find(fragment) != std::string::npos) {
            texts.push_back(lines[i].text);
        }
    }
    return texts;
}

std::string DemoLog::ErrorsSince(size_t mark) const
{
    return ErrorReason(m_capture.Lines(), mark);
}

bool DemoLog::Save()
{
    // Set before the file is opened, so the destructor does not repeat a failed save.
    m_saved = true;
    FILE* file = std::fopen(m_path.c_str(), "w");
    if (file == nullptr) {
        return false;
    }
    for (const HiLogHost::CapturedLine& line : m_capture.Lines()) {
        std::fprintf(file, "%c %s: %s\n", LevelLetter(line.level), line.tag.c_str(), line.text.c_str());
    }
    // Buffered text may reach the disk only now, so closing can fail too.
    return std::fclose(file) == 0;
}

}  // namespace Cambuf
