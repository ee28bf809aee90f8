#include "memory/camera_buf_heap.h"

namespace HalCamera {

CameraBufHeap& CameraBufHeap::Instance()
{
    static CameraBufHeap instance;
    return instance;
}

}  // namespace HalCamera
