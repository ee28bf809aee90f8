/*
 * Counts requests by kind and in total, then matches the new counts against stored rules to choose
 * an errno and a delay. Fail, FailAt and Delay only append rules, and Admit applies them, so a
 * kOnce rule whose ordinal has already passed never fires. Nothing here locks; the hooks and the
 * Simulator call in with the kernel mutex held.
 */
#include "fault_plan.h"

namespace DevSim {
namespace Detail {
namespace {

constexpr size_t kHistoryLimit = 1U << 20;

}  // namespace

bool FaultPlan::Hits(const Rule& rule, Request kind, uint64_t kindCount) const
{
    uint64_t n = kindCount;
    if (rule.anyKind) {
        n = m_total;
    } else if (rule.kind != kind) {
        return false;
    }
    // With nth 3, kOnce hits the third request alone, while the other mode hits the third and all
    // later ones.
    return rule.repeat == Repeat::kOnce ? n == rule.nth : n >= rule.nth;
}

Admission FaultPlan::Admit(Request kind)
{
    uint64_t kindCount = ++m_counts[static_cast<size_t>(kind)];
    ++m_total;
    if (m_history.size() < kHistoryLimit) {
        m_history.push_back(kind);
    }
    Admission admission;
    for (const Rule& rule : m_faults) {
        if (Hits(rule, kind, kindCount)) {
            // The earliest added matching rule wins; its err of 0 selects the kind's own errno.
            admission.err = (rule.err != 0) ? rule.err : KernelErrno(kind);
            break;
        }
    }
    for (const Rule& rule : m_delays) {
        if (Hits(rule, kind, kindCount)) {
            admission.delayNs = rule.ns;
            break;
        }
    }
    return admission;
}

void FaultPlan::Fail(Request kind, uint64_t nth, int err, Repeat repeat)
{
    Rule rule;
    rule.kind = kind;
    rule.nth = nth;
    rule.repeat = repeat;
    rule.err = err;
    m_faults.push_back(rule);
}

void FaultPlan::FailAt(uint64_t ordinal, int err, Repeat repeat)
{
    Rule rule;
    rule.anyKind = true;
    rule.nth = ordinal;
    rule.repeat = repeat;
    rule.err = err;
    m_faults.push_back(rule);
}

void FaultPlan::Delay(Request kind, uint64_t nth, uint64_t ns, Repeat repeat)
{
    Rule rule;
    rule.kind = kind;
    rule.nth = nth;
    rule.repeat = repeat;
    rule.ns = ns;
    m_delays.push_back(rule);
}

}  // namespace Detail
}  // namespace DevSim
