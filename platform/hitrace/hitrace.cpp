/*
 * Reports the start and finish of trace sections to the live captures and keeps, per thread, a
 * stack of the labels still open. StartTrace pushes a label and FinishTrace pops one; both then
 * publish an event to the registered captures under the list mutex. Without a capture they return
 * at once and leave the stack alone. The first capture after a gap begins a new period, which
 * makes threads drop what an earlier period left on their stacks.
 */
#include "hitrace_capture.h"
#include "hitrace_meter.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <sys/syscall.h>
#include <unistd.h>

namespace HiTraceHost {
namespace {

// Tracing is on while at least one capture lives; a real tracer with tracing
// off does next to nothing per section, and so does this one.
std::atomic<bool> g_tracing{false};
// Counts the periods with a capture, so that a thread drops the sections it
// opened in an earlier period instead of reporting them as still open.
std::atomic<uint64_t> g_period{0};

struct OpenSectionStack {
    uint64_t period = 0;
    std::vector<std::string> labels;
};
thread_local OpenSectionStack t_openSections;

std::vector<std::string>& CurrentOpenSections()
{
    uint64_t period = g_period.load(std::memory_order_acquire);
    // A capture cannot reach another thread's stack, so each thread empties its own at its first
    // use in a new period. A section begun in period 1 and finished while tracing was off would
    // otherwise still look open in period 2.
    if (t_openSections.period != period) {
        t_openSections.labels.clear();
        t_openSections.period = period;
    }
    return t_openSections.labels;
}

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
    static thread_local const uint64_t tid = static_cast<uint64_t>(syscall(SYS_gettid));
    return tid;
}

}  // namespace

std::vector<std::string> OpenSections()
{
    if (!g_tracing.load(std::memory_order_relaxed)) {
        return {};
    }
    // Returned as a copy, outermost section first, for the calling thread only.
    return CurrentOpenSections();
}

struct TraceCapture::State {
    mutable std::mutex mutex;
    std::vector<TraceEvent> events;
};

TraceCapture::TraceCapture() : m_state(new State())
{
    Captures& captures = GetCaptures();
    std::lock_guard<std::mutex> lock(captures.mutex);
    // Only the first capture begins a period. One that joins later leaves the number alone, so
    // sections already open stay on their stacks.
    if (captures.list.empty()) {
        g_period.fetch_add(1, std::memory_order_release);
        g_tracing.store(true, std::memory_order_relaxed);
    }
    captures.list.push_back(this);
}

TraceCapture::~TraceCapture()
{
    {
        Captures& captures = GetCaptures();
        // Publish holds this mutex while it records, so after the removal no thread can still be
        // using m_state when it is deleted.
        std::lock_guard<std::mutex> lock(captures.mutex);
        captures.list.erase(std::remove(captures.list.begin(), captures.list.end(), this), captures.list.end());
        // Tracing stays on while other captures remain on the list.
        g_tracing.store(!captures.list.empty(), std::memory_order_relaxed);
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
    // Events returns a copy taken under the lock, so this loop needs no lock of its own.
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

bool IsTagEnabled(uint64_t)
{
    return HiTraceHost::g_tracing.load(std::memory_order_relaxed);
}

void StartTrace(uint64_t tag, const std::string& name, float)
{
    using namespace HiTraceHost;
    if (!IsTagEnabled(tag)) {
        return;
    }
    std::vector<std::string>& open = CurrentOpenSections();
    open.push_back(name);
    // The size is taken after the push, so an outer section reports 1 and one nested in it 2. When
    // they finish, the size is taken after the pop: 1, then 0.
    Publish({true, tag, name, open.size(), ThreadId()});
}

void FinishTrace(uint64_t tag)
{
    using namespace HiTraceHost;
    if (!IsTagEnabled(tag)) {
        return;
    }
    std::vector<std::string>& open = CurrentOpenSections();
    std::string label;
    // The stack is empty when the section began before the first capture did. The finish is still
    // published, with an empty label and a size of 0.
    if (!open.empty()) {
        label = std::move(open.back());
        open.pop_back();
    }
    Publish({false, tag, label, open.size(), ThreadId()});
}
