// Logs the call stack of a thread when the scope ends.
#ifndef CAMERA_BUFFER_LOG_OS_CALL_STACK_H
#define CAMERA_BUFFER_LOG_OS_CALL_STACK_H

#include <cstdint>

namespace HalCamera {
namespace Os {

class CallStack {
public:
    // title is printed before the stack; it must outlive the object.
    CallStack(const char* title, int32_t tid) : m_title(title), m_tid(tid) {}
    ~CallStack();
    CallStack(const CallStack&) = delete;
    CallStack& operator=(const CallStack&) = delete;

    static int32_t CurrentTid();

private:
    const char* m_title;
    int32_t m_tid;
};

}  // namespace Os
}  // namespace HalCamera

#endif
