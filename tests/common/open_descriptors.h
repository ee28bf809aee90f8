// The descriptors this process holds open, read from /proc/self/fd: the one
// count the fixtures and tests compare before and after.
#ifndef CAMBUF_TESTS_OPEN_DESCRIPTORS_H
#define CAMBUF_TESTS_OPEN_DESCRIPTORS_H

#include <cstddef>
#include <map>
#include <string>

#include "devsim/simulator.h"

namespace CambufTest {

// Each open descriptor with the inode it names, so that a number closed and
// reused for another file does not pass for the same descriptor.
std::map<int, DevSim::InodeId> OpenDescriptors();

// How many of them are DMA-bufs of sim.
size_t OpenDmaBufCount(const DevSim::Simulator& sim);

// "fd N -> target", for a failure message.
std::string DescribeDescriptor(int fd);

}  // namespace CambufTest

#endif
