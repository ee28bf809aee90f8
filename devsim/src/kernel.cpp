#include "kernel.h"

namespace DevSim {
namespace Detail {

Kernel& Kernel::Get()
{
    // Never destroyed: a hook may still run while the process exits.
    static Kernel* kernel = new Kernel();
    return *kernel;
}

void Kernel::Reset()
{
    {
        std::lock_guard<std::mutex> lock(planMutex);
        plan.Reset();
    }
    heaps.Reset();
    driver.Reset();  // before the buffers go: it releases what its mappings hold
    ObjectTable::Get().ForgetBuffers();
    clockOffsetNs.store(0);
    wallFrozen.store(false);
}

int Kernel::Admit(Request kind)
{
    const Tally tally = plan.Record(kind);
    Admission admission;
    if (plan.HasRules()) {
        std::lock_guard<std::mutex> lock(planMutex);
        admission = plan.Judge(kind, tally);
    }
    if (admission.delayNs != 0) {
        clockOffsetNs.fetch_add(admission.delayNs);
    }
    return admission.err;
}

}  // namespace Detail
}  // namespace DevSim
