// Counts requests by kind and decides which of them fail or take virtual time.
#ifndef PLATFORM_DEVSIM_FAULT_PLAN_H
#define PLATFORM_DEVSIM_FAULT_PLAN_H

#include <array>
#include <cstdint>
#include <vector>

#include "devsim/simulator.h"

namespace DevSim {
namespace Detail {

struct Admission {
    int err = 0;  // non-zero: the request fails with this errno and does nothing
    uint64_t delayNs = 0;
};

class FaultPlan {
public:
    Admission Admit(Request kind);

    void Fail(Request kind, uint64_t nth, int err, Repeat repeat);
    void FailAt(uint64_t ordinal, int err, Repeat repeat);
    void Delay(Request kind, uint64_t nth, uint64_t ns, Repeat repeat);
    void ClearFaults() { m_faults.clear(); }
    void ClearDelays() { m_delays.clear(); }

    uint64_t Count(Request kind) const { return m_counts[static_cast<size_t>(kind)]; }
    uint64_t Total() const { return m_total; }
    const std::vector<Request>& History() const { return m_history; }

private:
    struct Rule {
        bool anyKind = false;  // nth counts requests of every kind
        Request kind = Request::kHeapAlloc;
        uint64_t nth = 0;
        Repeat repeat = Repeat::kOnce;
        int err = 0;
        uint64_t ns = 0;
    };

    bool Hits(const Rule& rule, Request kind, uint64_t kindCount) const;

    std::array<uint64_t, kRequestKinds> m_counts{};
    uint64_t m_total = 0;
    std::vector<Request> m_history;
    std::vector<Rule> m_faults;
    std::vector<Rule> m_delays;
};

}  // namespace Detail
}  // namespace DevSim

#endif
