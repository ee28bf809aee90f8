// The device nodes the simulator stands in for, and the process-wide record
// of descriptors opened on them. That record outlives a Simulator because the
// library keeps its node descriptors for the life of the process.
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

void RegisterNode(const InodeId& id, const NodeAddr& node);
// kNone when the inode is no simulated node.
NodeAddr FindNode(const InodeId& id);

}  // namespace Detail
}  // namespace DevSim

#endif
