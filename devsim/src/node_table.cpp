/*
 * Sorts paths into heap nodes, camera nodes and neither, by prefix and then by the exact rest. The
 * namespace test is wider than the parser: "/dev/cam_buf99" passes the first but parses to kNone.
 */
#include "node_table.h"

#include <algorithm>
#include <cstring>

namespace DevSim {
namespace Detail {
namespace {

constexpr char kHeapDir[] = "/dev/dma_heap/";
constexpr char kCamNode[] = "/dev/cam_buf";

bool ParseCamIndex(const char* digits, uint32_t* index)
{
    // The bare name is device 0, which is why "/dev/cam_buf0" is refused below as a leading zero.
    if (*digits == '\0') {
        *index = 0;
        return true;
    }
    // "/dev/cam_buf1" .. "/dev/cam_buf15", no leading zero.
    if (digits[0] == '0' || std::strlen(digits) > 2) {
        return false;
    }
    // At most two digits get here, so the value stays below 100 and cannot overflow.
    uint32_t value = 0;
    for (const char* c = digits; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') {
            return false;
        }
        value = value * 10 + static_cast<uint32_t>(*c - '0');
    }
    if (value >= kCamDeviceCount) {
        return false;
    }
    *index = value;
    return true;
}

}  // namespace

bool InSimulatedNamespace(const char* path)
{
    // sizeof counts the terminating NUL, so one is taken off to compare the prefix alone.
    return path != nullptr && (std::strncmp(path, kHeapDir, sizeof(kHeapDir) - 1) == 0 ||
                               std::strncmp(path, kCamNode, sizeof(kCamNode) - 1) == 0);
}

NodeAddr ParseNodePath(const char* path)
{
    NodeAddr node;
    if (path == nullptr) {
        return node;
    }
    if (std::strncmp(path, kHeapDir, sizeof(kHeapDir) - 1) == 0) {
        std::string name(path + sizeof(kHeapDir) - 1);
        const auto& names = HeapNames();
        if (std::find(names.begin(), names.end(), name) != names.end()) {
            node.kind = NodeAddr::kHeap;
            node.heap = name;
        }
        return node;
    }
    if (std::strncmp(path, kCamNode, sizeof(kCamNode) - 1) == 0 &&
        ParseCamIndex(path + sizeof(kCamNode) - 1, &node.camIndex)) {
        node.kind = NodeAddr::kCam;
    }
    return node;
}

}  // namespace Detail
}  // namespace DevSim
