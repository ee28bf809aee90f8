/*
 * Captures a thread's backtrace when a scope object is destroyed and writes it to the info log
 * under the caller's title.
 */
#include "log/os_call_stack.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <string>

#include "dfx_backtrace.h"
#include "log/hal_log.h"

HAL_LOG_TAG("CameraBufferMonitor");

namespace HalCamera {
namespace Os {
namespace {
constexpr size_t SKIP_FRAMES = 0;
constexpr bool FAST_MODE = false;
constexpr size_t MAX_FRAMES = 256;
}  // namespace

int32_t CallStack::CurrentTid()
{
    return static_cast<int32_t>(syscall(SYS_gettid));
}

CallStack::~CallStack()
{
    // Capturing a stack is costly: only when the line would be shown.
    if (!Log::Enabled(Log::GATE_INFO)) {
        return;
    }
    std::string stack;
    // The thread id given to the constructor picks the route: a thread walks its own stack
    // directly, while another thread's stack has to be fetched by id.
    if (m_tid == CurrentTid()) {
        OHOS::HiviewDFX::GetBacktrace(stack, SKIP_FRAMES, FAST_MODE, MAX_FRAMES);
    } else {
        stack = OHOS::HiviewDFX::GetBacktraceStringByTid(m_tid, SKIP_FRAMES, FAST_MODE, MAX_FRAMES);
    }
    CAM_LOGI("~CallStack<25>: %{public}s\n%{public}s", m_title, stack.c_str());
}

}  // namespace Os
}  // namespace HalCamera
