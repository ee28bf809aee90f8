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
    std::lock_guard<std::mutex> lock(mutex);
    plan = FaultPlan{};
    heaps.Reset();
    driver.Reset();
    clockOffsetNs.store(0);
    wallFrozen = false;
    wall = timeval{};
}

int Kernel::Admit(Request kind)
{
    Admission admission = plan.Admit(kind);
    clockOffsetNs.fetch_add(admission.delayNs);
    return admission.err;
}

}  // namespace Detail
}  // namespace DevSim
