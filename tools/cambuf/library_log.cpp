#include "library_log.h"

#include <cstring>

namespace Cambuf {
namespace {

// "T:7 Verify<958>: [CBA]buffer size is overflow(...)" -> "buffer size is overflow(...)".
std::string WithoutPrefix(const std::string& text)
{
    size_t start = 0;
    size_t site = text.find(">: ");
    if (site != std::string::npos) {
        start = site + 3;
    }
    static const char MODULE[] = "[CBA]";
    if (text.compare(start, std::strlen(MODULE), MODULE) == 0) {
        start += std::strlen(MODULE);
    }
    return text.substr(start);
}

}  // namespace

void RouteLibraryLog(const LibraryLogChoice& choice)
{
    bool anywhere = choice.verbose || !choice.file.empty();
    HiLogHost::SetStandardErrorShown(choice.verbose);
    if (!choice.file.empty()) {
        HiLogHost::SetLogFile(choice.file);
    }
    if (anywhere) {
        HiLogHost::SetDisplayLevel(LOG_DEBUG);
    }
}

std::string LibraryReasons::Take()
{
    std::string reason;
    for (const HiLogHost::CapturedLine& line : m_capture.Lines()) {
        if (line.level < LOG_ERROR) {
            continue;
        }
        if (!reason.empty()) {
            reason += "; ";
        }
        reason += WithoutPrefix(line.text);
    }
    m_capture.Clear();
    return reason;
}

}  // namespace Cambuf
