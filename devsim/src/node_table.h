// The device nodes the simulator stands in for, by path.
#ifndef PLATFORM_DEVSIM_NODE_TABLE_H
#define PLATFORM_DEVSIM_NODE_TABLE_H

#include <cstdint>
#include <string>

#include "devsim/simulator.h"

namespace DevSim {
namespace Detail {

struct NodeAddr {
    enum Kind { kNone, kHeap, kCam };
    Kind kind = kNone;
    std::string heap;
    uint32_t camIndex = 0;
};

// True for every path below "/dev/dma_heap/" and every "/dev/cam_buf..." name:
// the simulator answers those, with ENOENT when it has no such node.
bool InSimulatedNamespace(const char* path);
// kNone when the path names no simulated node.
NodeAddr ParseNodePath(const char* path);

}  // namespace Detail
}  // namespace DevSim

#endif
