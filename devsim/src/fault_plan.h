// Counts requests by kind and decides which of them fail or take virtual time.
// Counting takes no lock, so requests on many threads do not meet here; the
// rules are read and changed under the plan's lock, and only while there are
// any.
#ifndef PLATFORM_DEVSIM_FAULT_PLAN_H
#define PLATFORM_DEVSIM_FAULT_PLAN_H

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "devsim/simulator.h"

namespace DevSim {
namespace Detail {

struct Admission {
    int err = 0;  // non-zero: the request fails with this errno and does nothing
    uint64_t delayNs = 0;
};

// A request's place among those of its kind and among all.
struct Tally {
    uint64_t kindCount = 0;
    uint64_t ordinal = 0;
};

class FaultPlan {
public:
    FaultPlan();

    // Lock-free; then, when HasRules(), Judge under the lock.
    Tally Record(Request kind);
    bool HasRules() const { return m_hasRules.load(); }
    Admission Judge(Request kind, const Tally& tally) const;

    // The rest under the lock.
    void Reset();
    void Fail(Request kind, uint64_t nth, int err, Repeat repeat);
    void FailNext(Request kind, int err, Repeat repeat);
    void FailAt(uint64_t ordinal, int err, Repeat repeat);
    void Delay(Request kind, uint64_t nth, uint64_t ns, Repeat repeat);
    void ClearFaults();
    void ClearDelays();

    uint64_t Count(Request kind) const { return m_counts[static_cast<size_t>(kind)].load(); }
    uint64_t Total() const { return m_total.load(); }
    std::vector<Request> History() const;

private:
    struct Rule {
        bool anyKind = false;  // nth counts requests of every kind
        Request kind = Request::kHeapAlloc;
        uint64_t nth = 0;
        Repeat repeat = Repeat::kOnce;
        int err = 0;
        uint64_t ns = 0;
    };

    static bool Hits(const Rule& rule, Request kind, const Tally& tally);
    // Before a rule is added, so that a request counted meanwhile either sees
    // the flag and waits for the rule, or is counted before the rule's nth.
    void Arm() { m_hasRules.store(true); }
    void Disarm();

    std::array<std::atomic<uint64_t>, kRequestKinds> m_counts{};
    std::atomic<uint64_t> m_total{0};
    std::unique_ptr<std::atomic<Request>[]> m_history;  // by ordinal - 1
    std::atomic<bool> m_hasRules{false};
    std::vector<Rule> m_faults;
    std::vector<Rule> m_delays;
};

}  // namespace Detail
}  // namespace DevSim

#endif
