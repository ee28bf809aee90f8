/*
 * Decides where the library's log lines go and turns captured ones into a reason for the user.
 * LibraryReasons::Take passes its capture to ErrorReason, which keeps lines of error level or
 * above and strips their prefixes, then clears the capture so that no line is reported twice.
 */
#include "library_log.h"

#include <cstdlib>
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

// An empty variable counts as unset for both callers.
const char* DisplayLevelVariable()
{
    const char* value = std::getenv("HILOG_DISPLAY_LEVEL");
    return value != nullptr && value[0] != '\0' ? value : nullptr;
}

}  // namespace

void RouteLibraryLog(const LibraryLogChoice& choice)
{
    bool anywhere = choice.verbose || !choice.file.empty();
    HiLogHost::SetStandardErrorShown(choice.verbose);
    if (!choice.file.empty()) {
        HiLogHost::SetLogFile(choice.file);
    }
    // The level is set only when the lines go somewhere and the user chose none, so the variable
    // wins over this default.
    if (anywhere && DisplayLevelVariable() == nullptr) {
        HiLogHost::SetDisplayLevel(LOG_DEBUG);
    }
}

std::string CheckDisplayLevelVariable()
{
    const char* value = DisplayLevelVariable();
    // Only a single character passes: "D" and "7" are accepted, "DEBUG" is not.
    if (value == nullptr || (value[1] == '\0' && std::strchr("DIWEFdiwef34567", value[0]) != nullptr)) {
        return "";
    }
    return std::string("HILOG_DISPLAY_LEVEL '") + value +
           "' is not a level of the host logger: D, I, W, E or F (or 3 to 7), from debug to fatal";
}

std::string ErrorReason(const std::vector<HiLogHost::CapturedLine>& lines, size_t from)
{
    std::string reason;
    for (size_t i = from; i < lines.size(); ++i) {
        if (lines[i].level < LOG_ERROR) {
            continue;
        }
        if (!reason.empty()) {
            reason += "; ";
        }
        reason += WithoutPrefix(lines[i].text);
    }
    return reason;
}

std::string LibraryReasons::Take()
{
    std::string reason = ErrorReason(m_capture.Lines(), 0);
    m_capture.Clear();
    return reason;
}

}  // namespace Cambuf
