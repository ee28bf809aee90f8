// Host-only view of the tracer stand-in: the sections open on the calling
// thread, and a capture of every start and finish in the process.
#ifndef PLATFORM_HITRACE_CAPTURE_H
#define PLATFORM_HITRACE_CAPTURE_H

#include <cstdint>
#include <string>
#include <vector>

namespace HiTraceHost {

struct TraceEvent {
    bool start;          // false for a finish
    uint64_t tag;
    std::string label;   // the started label, or the label the finish closed
    size_t depth;        // open sections on the thread after the event
    uint64_t thread;
};

// Labels of the sections the calling thread opened while captures live,
// outermost first; sections are only tracked then.
std::vector<std::string> OpenSections();

// Turns tracing on while it lives and records every start and finish.
class TraceCapture {
public:
    TraceCapture();
    ~TraceCapture();
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    std::vector<TraceEvent> Events() const;
    std::vector<std::string> StartedLabels() const;

    void Record(const TraceEvent& event);

private:
    struct State;
    State* m_state;
};

}  // namespace HiTraceHost

#endif
