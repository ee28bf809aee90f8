// The inodes this process still holds, through a descriptor or a mapping.
// A simulated buffer whose inode is in neither has been freed by the kernel.
#ifndef PLATFORM_DEVSIM_LIVE_INODES_H
#define PLATFORM_DEVSIM_LIVE_INODES_H

#include <set>

#include "devsim/simulator.h"

namespace DevSim {
namespace Detail {

std::set<InodeId> CollectLiveInodes();

}  // namespace Detail
}  // namespace DevSim

#endif
