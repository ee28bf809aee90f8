/*
 * Opens a tracer section and sets the task runtime's trace tag on construction, and undoes both on
 * destruction, if the camera tag was enabled at the start.
 */
#include "log/hal_scoped_trace.h"

#include "ffrt.h"
#include "hitrace_meter.h"

namespace HalCamera {
namespace {
constexpr uint64_t TRACE_TAG_CAMERA = 1ULL << 32;
constexpr float TRACE_NO_LIMIT = -1.0f;
}  // namespace

HALScopedTrace::HALScopedTrace(const char* name) : m_started(Tracing())
{
    if (m_started) {
        // A null name still opens a section, since building a std::string from null is undefined.
        Start(name != nullptr ? name : "");
    }
}

HALScopedTrace::~HALScopedTrace()
{
    if (m_started) {
        FinishTrace(TRACE_TAG_CAMERA);
        ffrt::clear_trace_tag();
    }
}

bool HALScopedTrace::Tracing()
{
    return IsTagEnabled(TRACE_TAG_CAMERA);
}

void HALScopedTrace::Start(const std::string& label)
{
    StartTrace(TRACE_TAG_CAMERA, label, TRACE_NO_LIMIT);
    ffrt::set_trace_tag(label.c_str());
}

}  // namespace HalCamera
