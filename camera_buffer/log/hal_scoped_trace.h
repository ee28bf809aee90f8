// A trace section for the lifetime of a scope, for the platform tracer and
// the task runtime. While the tracer records nothing, no label is built.
#ifndef CAMERA_BUFFER_LOG_HAL_SCOPED_TRACE_H
#define CAMERA_BUFFER_LOG_HAL_SCOPED_TRACE_H

#include <charconv>
#include <string>
#include <string_view>
#include <type_traits>

namespace HalCamera {
namespace TraceLabel {

inline void Append(std::string& label, std::string_view text)
{
    label.append(text);
}

inline void Append(std::string& label, char character)
{
    label.push_back(character);
}

// Decimal, as a stream writes it. One-byte integers would print as
// characters there and are left out.
template <typename Integer,
          std::enable_if_t<std::is_integral_v<Integer> && !std::is_same_v<Integer, bool> && (sizeof(Integer) > 1),
                           int> = 0>
void Append(std::string& label, Integer value)
{
    char digits[24];
    std::to_chars_result written = std::to_chars(digits, digits + sizeof(digits), value);
    label.append(digits, written.ptr);
}

}  // namespace TraceLabel

class HALScopedTrace {
public:
    explicit HALScopedTrace(const char* name);
    // Joins the values in order, without separators.
    template <typename... Values>
    explicit HALScopedTrace(const Values&... values) : m_started(Tracing())
    {
        if (m_started) {
            std::string label;
            (TraceLabel::Append(label, values), ...);
            Start(label);
        }
    }
    ~HALScopedTrace();
    HALScopedTrace(const HALScopedTrace&) = delete;
    HALScopedTrace& operator=(const HALScopedTrace&) = delete;

private:
    static bool Tracing();
    static void Start(const std::string& label);

    // Tracing may be switched on or off inside the scope: finish only what was started.
    bool m_started;
};

}  // namespace HalCamera

#endif
