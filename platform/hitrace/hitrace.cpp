#include "hitrace_capture.h"
#include "hitrace_meter.h"

#include <algorithm>
#include <mutex>
#include <sys/syscall.h>
#include <unistd.h>

namespace HiTraceHost {
namespace {

thread_local std::vector<std::string> t_openSections;

struct Captures {
    std::mutex mutex;
    std::vector<TraceCapture*> list;
};

Captures& GetCaptures()
{
    static Captures* captures = new Captures();  // outlives statics that trace at exit
    return *captures;
}

void Publish(const TraceEvent& event)
{
    Captures& captures = GetCaptures();
    std::lock_guard<std::mutex> lock(captures.mutex);
    for (TraceCapture* capture : captures.list) {
        capture->Record(event);
    }
}

uint64_t ThreadId()
{
    return static_cast<uint64_t>(syscall(SYS_gettid));
}

}  // namespace

std::vector<std::string> OpenSections()
{
    return t_openSections;
}

struct TraceCapture::State {
    mutable std::mutex mutex;
    std::vector<TraceEvent> events;
};

TraceCapture::TraceCapture() : m_state(new State())
{
    std::lock_guard<std::mutex> lock(GetCaptures().mutex);
    GetCaptures().list.push_back(this);
}

TraceCapture::~TraceCapture()
{
    {
        std::lock_guard<std::mutex> lock(GetCaptures().mutex);
        auto& list = GetCaptures().list;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    delete m_state;
}

std::vector<TraceEvent> TraceCapture::Events() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->events;
}

std::vector<std::string> TraceCapture::StartedLabels() const
{
    std::vector<std::string> labels;
    for (const auto& event : Events()) {
        if (event.start) {
            labels.push_back(event.label);
        }
    }
    return labels;
}

void TraceCapture::Record(const TraceEvent& event)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->events.push_back(event);
}

}  // namespace HiTraceHost

void StartTrace(uint64_t tag, const std::string& name, float)
{
    using namespace HiTraceHost;
    t_openSections.push_back(name);
    Publish({true, tag, name, t_openSections.size(), ThreadId()});
}

void FinishTrace(uint64_t tag)
{
    using namespace HiTraceHost;
    std::string label;
    if (!t_openSections.empty()) {
        label = t_openSections.back();
        t_openSections.pop_back();
    }
    Publish({false, tag, label, t_openSections.size(), ThreadId()});
}
