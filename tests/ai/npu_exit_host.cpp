// A host that, like the camera HAL, does not link the AI client library: the
// camera buffer library loads it, maps a buffer for the NPU through it and
// unloads it at exit. Under the leak checker a byte it left behind fails the
// exit status.
#include <cstdio>
#include <memory>

#include "camera_buffer_operator.h"
#include "camera_buffer_usage.h"
#include "devsim/simulator.h"

int main()
{
    DevSim::Simulator simulator;
    std::shared_ptr<HalCamera::ICameraBuffer> buffer = HalCamera::CameraBufferOperator::AllocCamBuffer(
        64, 64, 269, HalCamera::UsageBit::SW_READ_OFTEN | HalCamera::UsageBit::AI_MAP, "npu-exit-host");
    if (buffer == nullptr || buffer->GetIova(256, 0, true) == 0 || buffer->GetIova(272, 0, true) == 0) {
        std::fprintf(stderr, "npu-exit-host: the buffer got no NPU address\n");
        return 2;
    }
    return 0;
}
