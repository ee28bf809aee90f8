// Call-stack capture (host stand-in).
#ifndef PLATFORM_DFX_BACKTRACE_H
#define PLATFORM_DFX_BACKTRACE_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace OHOS {
namespace HiviewDFX {

// The calling thread's stack, one frame a line, innermost first, after
// skipping skipFrameNum frames above the caller; false when none was captured.
bool GetBacktrace(std::string& out, size_t skipFrameNum, bool fast, size_t maxFrameNums);

// The stack of thread tid. On the host only the calling thread's stack can be
// captured; any other thread gives a line saying it is unavailable.
std::string GetBacktraceStringByTid(int32_t tid, size_t skipFrameNum, bool fast, size_t maxFrameNums);

}  // namespace HiviewDFX
}  // namespace OHOS

#endif
