// What the process holds that a buffer could have left behind: descriptors,
// CPU mappings of DMA-bufs and attribute pages, driver mappings and monitor
// records. Device nodes and the one process-wide attribute page stay open by
// design and are not counted.
#ifndef CAMBUF_TOOL_DEMO_LEAK_CHECK_H
#define CAMBUF_TOOL_DEMO_LEAK_CHECK_H

#include <cstddef>

#include "devsim/simulator.h"

namespace Cambuf {

struct Holdings {
    size_t descriptors = 0;
    size_t cpuMappings = 0;
    size_t driverMappings = 0;
    size_t monitorRecords = 0;
};

Holdings CurrentHoldings(const DevSim::Simulator& simulator);

}  // namespace Cambuf

#endif
