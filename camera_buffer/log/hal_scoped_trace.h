// A trace section for the lifetime of a scope, for the platform tracer and
// the task runtime.
#ifndef CAMERA_BUFFER_LOG_HAL_SCOPED_TRACE_H
#define CAMERA_BUFFER_LOG_HAL_SCOPED_TRACE_H

#include <sstream>
#include <string>

namespace HalCamera {

class HALScopedTrace {
public:
    explicit HALScopedTrace(const char* name);
    // Joins the values by stream insertion, without separators.
    template <typename... Values>
    explicit HALScopedTrace(const Values&... values)
    {
        std::ostringstream label;
        (label << ... << values);
        Start(label.str());
    }
    ~HALScopedTrace();
    HALScopedTrace(const HALScopedTrace&) = delete;
    HALScopedTrace& operator=(const HALScopedTrace&) = delete;

private:
    static void Start(const std::string& label);
};

}  // namespace HalCamera

#endif
