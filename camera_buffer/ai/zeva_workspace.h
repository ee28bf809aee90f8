// A buffer's NPU workspace: the record the AI client library fills, and the
// model manager that filled it, so that its release goes to that manager only.
#ifndef CAMERA_BUFFER_AI_ZEVA_WORKSPACE_H
#define CAMERA_BUFFER_AI_ZEVA_WORKSPACE_H

#include <cstdint>

#include "ai/zeva_records.h"

namespace HalCamera {

class ZevaWorkSpace {
public:
    ZEVA_DedicatedModelWorkspace record{};
    // The generation of the model manager that mapped the record; 0 while unmapped.
    uint64_t managerGeneration = 0;
};

}  // namespace HalCamera

#endif
