/*
 * Numbers each request within its kind and overall, then matches those numbers against rules that
 * inject an errno or a delay. Record runs first and takes no lock; Judge compares the Tally it
 * returned, so requests counted in between do not change the verdict. Faults and delays are
 * separate lists, so one request can get both.
 */
#include "fault_plan.h"

#include <algorithm>
#include <type_traits>

namespace DevSim {
namespace Detail {
namespace {

constexpr size_t kHistoryLimit = 1U << 20;

}  // namespace

// Not value-initialised: only entries below the total are read, and the
// pages stay untouched until requests land on them.
static_assert(std::is_trivially_default_constructible<std::atomic<Request>>::value,
              "the history's entries must not be written at construction");
FaultPlan::FaultPlan() : m_history(new std::atomic<Request>[kHistoryLimit]) {}

// Numbering starts at 1. With nth 3, kOnce hits request 3 alone, while any other repeat hits 3, 4,
// 5 and onwards.
bool FaultPlan::Hits(const Rule& rule, Request kind, const Tally& tally)
{
    uint64_t n = tally.kindCount;
    if (rule.anyKind) {
        n = tally.ordinal;
    } else if (rule.kind != kind) {
        return false;
    }
    return rule.repeat == Repeat::kOnce ? n == rule.nth : n >= rule.nth;
}

Tally FaultPlan::Record(Request kind)
{
    Tally tally;
    tally.kindCount = m_counts[static_cast<size_t>(kind)].fetch_add(1) + 1;
    tally.ordinal = m_total.fetch_add(1) + 1;
    // Past the limit the counters go on and only the history stops growing.
    if (tally.ordinal <= kHistoryLimit) {
        m_history[tally.ordinal - 1].store(kind, std::memory_order_relaxed);
    }
    return tally;
}

Admission FaultPlan::Judge(Request kind, const Tally& tally) const
{
    Admission admission;
    // Rules are tried in the order they were added and the first hit decides; an err of 0 selects
    // the kind's own errno.
    for (const Rule& rule : m_faults) {
        if (Hits(rule, kind, tally)) {
            admission.err = (rule.err != 0) ? rule.err : KernelErrno(kind);
            break;
        }
    }
    for (const Rule& rule : m_delays) {
        if (Hits(rule, kind, tally)) {
            admission.delayNs = rule.ns;
            break;
        }
    }
    return admission;
}

std::vector<Request> FaultPlan::History() const
{
    uint64_t recorded = std::min<uint64_t>(m_total.load(), kHistoryLimit);
    std::vector<Request> history;
    history.reserve(recorded);
    for (uint64_t i = 0; i < recorded; ++i) {
        history.push_back(m_history[i].load(std::memory_order_relaxed));
    }
    return history;
}

void FaultPlan::Reset()
{
    for (auto& count : m_counts) {
        count.store(0);
    }
    // The history entries need no clearing: History reads only below the total, and new requests
    // overwrite from slot 0.
    m_total.store(0);
    m_faults.clear();
    m_delays.clear();
    m_hasRules.store(false);
}

void FaultPlan::Disarm()
{
    // Clearing one list must not lower the flag while the other still has rules, or Admit would
    // skip them.
    if (m_faults.empty() && m_delays.empty()) {
        m_hasRules.store(false);
    }
}

void FaultPlan::ClearFaults()
{
    m_faults.clear();
    Disarm();
}

void FaultPlan::ClearDelays()
{
    m_delays.clear();
    Disarm();
}

void FaultPlan::FailNext(Request kind, int err, Repeat repeat)
{
    // The flag goes up before the count is read: a request missing from that count then sees the
    // flag and calls Judge. With 4 counted so far, the rule gets nth 5.
    Arm();
    Fail(kind, Count(kind) + 1, err, repeat);
}

void FaultPlan::Fail(Request kind, uint64_t nth, int err, Repeat repeat)
{
    Arm();
    Rule rule;
    rule.kind = kind;
    rule.nth = nth;
    rule.repeat = repeat;
    rule.err = err;
    m_faults.push_back(rule);
}

void FaultPlan::FailAt(uint64_t ordinal, int err, Repeat repeat)
{
    Arm();
    Rule rule;
    rule.anyKind = true;
    rule.nth = ordinal;
    rule.repeat = repeat;
    rule.err = err;
    m_faults.push_back(rule);
}

void FaultPlan::Delay(Request kind, uint64_t nth, uint64_t ns, Repeat repeat)
{
    Arm();
    Rule rule;
    rule.kind = kind;
    rule.nth = nth;
    rule.repeat = repeat;
    rule.ns = ns;
    m_delays.push_back(rule);
}

}  // namespace Detail
}  // namespace DevSim
