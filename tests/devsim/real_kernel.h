// The cases that run on the host's own kernel, and every reason one of them
// may skip for. The kernel lane reads this table from the program
// (devsim_tests --lane-list) and expects a count for each reason, so a
// reason is added here, never written at the skip.
#ifndef CAMBUF_TESTS_DEVSIM_REAL_KERNEL_H
#define CAMBUF_TESTS_DEVSIM_REAL_KERNEL_H

#include <string>

namespace DevSimTest {

// The start of the name of every case that runs on the host's kernel.
constexpr const char* kRealPrefix = "Real_";

enum class RealSkip { kNoHeap, kNoCmaHeap, kNoCameraDriver, kSimulatorOnly };

struct RealSkipReason {
    RealSkip reason;
    const char* key;  // the skip message's first word, which the lane counts by
    const char* text;
};

constexpr RealSkipReason kRealSkipReasons[] = {
    {RealSkip::kNoHeap, "no-heap", "no readable DMA-buf system heap on this host (the simulator's twin case ran)"},
    {RealSkip::kNoCmaHeap, "no-cma-heap", "no DMA-buf CMA heap on this host"},
    {RealSkip::kNoCameraDriver, "no-camera-driver",
     "no camera buffer driver on this host (the simulator's twin case ran)"},
    {RealSkip::kSimulatorOnly, "simulator-only", "the upstream kernel does not share this rule:"},
};

// The message of a skip: "key: text", then what the case adds.
inline std::string SkipMessage(RealSkip reason)
{
    for (const RealSkipReason& entry : kRealSkipReasons) {
        if (entry.reason == reason) {
            return std::string(entry.key) + ": real kernel: " + entry.text;
        }
    }
    return "unlisted skip reason";
}

}  // namespace DevSimTest

#endif
