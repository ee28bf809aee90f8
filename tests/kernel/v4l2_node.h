// A vivid video node found by its name, and the few requests every case
// makes of it: controls by name, formats, buffer queues.
#ifndef CAMBUF_TESTS_KERNEL_V4L2_NODE_H
#define CAMBUF_TESTS_KERNEL_V4L2_NODE_H

#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "driver_support.h"

namespace KernelLane {

// The /dev/videoN whose sysfs name is `name` (vivid's "vivid-000-vid-cap").
inline Fd OpenVideoNode(const std::string& name)
{
    for (int n = 0; n < 64; ++n) {
        std::ifstream in("/sys/class/video4linux/video" + std::to_string(n) + "/name");
        std::string found;
        if (std::getline(in, found) && found == name) {
            return Fd(::open(("/dev/video" + std::to_string(n)).c_str(), O_RDWR | O_CLOEXEC));
        }
    }
    errno = ENOENT;
    return Fd();
}

// Sets the control called `name` to `value`, or to the menu item called
// `item` when one is given; false when the node has no such control or item.
inline bool SetControl(int fd, const std::string& name, int32_t value, const char* item = nullptr)
{
    v4l2_queryctrl query{};
    query.id = V4L2_CTRL_FLAG_NEXT_CTRL;
    while (Xioctl(fd, VIDIOC_QUERYCTRL, &query) == 0) {
        if (name == reinterpret_cast<const char*>(query.name)) {
            if (item != nullptr) {
                value = -1;
                for (int32_t i = query.minimum; i <= query.maximum; ++i) {
                    v4l2_querymenu menu{};
                    menu.id = query.id;
                    menu.index = static_cast<uint32_t>(i);
                    if (Xioctl(fd, VIDIOC_QUERYMENU, &menu) == 0 &&
                        std::string(reinterpret_cast<const char*>(menu.name)) == item) {
                        value = i;
                    }
                }
                if (value < 0) {
                    return false;
                }
            }
            v4l2_control control{query.id, value};
            return Xioctl(fd, VIDIOC_S_CTRL, &control) == 0;
        }
        query.id |= V4L2_CTRL_FLAG_NEXT_CTRL;
    }
    return false;
}

inline bool SetFrameRate(int fd, uint32_t type, uint32_t perSecond)
{
    v4l2_streamparm parm{};
    parm.type = type;
    parm.parm.capture.timeperframe = {1, perSecond};
    return Xioctl(fd, VIDIOC_S_PARM, &parm) == 0;
}

inline bool RequestBuffers(int fd, uint32_t type, uint32_t memory, uint32_t count)
{
    v4l2_requestbuffers request{};
    request.count = count;
    request.type = type;
    request.memory = memory;
    return Xioctl(fd, VIDIOC_REQBUFS, &request) == 0 && (count == 0 || request.count >= count);
}

// A buffer record of a node's type and memory, its planes' records in
// `planes` (a multi-planar node reads and writes them there).
inline v4l2_buffer BufferRecord(uint32_t type, uint32_t memory, v4l2_plane* planes, uint32_t planeCount)
{
    v4l2_buffer buffer{};
    buffer.type = type;
    buffer.memory = memory;
    buffer.m.planes = planes;
    buffer.length = planeCount;
    return buffer;
}

// A dequeued buffer within `ms` milliseconds; false on a timeout or a refusal.
inline bool Dequeue(int fd, v4l2_buffer& buffer, int ms)
{
    pollfd ready{fd, static_cast<short>(V4L2_TYPE_IS_OUTPUT(buffer.type) ? POLLOUT : POLLIN), 0};
    return ::poll(&ready, 1, ms) == 1 && Xioctl(fd, VIDIOC_DQBUF, &buffer) == 0;
}

inline bool Stream(int fd, uint32_t type, bool on)
{
    int t = static_cast<int>(type);
    return Xioctl(fd, on ? VIDIOC_STREAMON : VIDIOC_STREAMOFF, &t) == 0;
}

inline std::string FourccName(uint32_t fourcc)
{
    std::string name;
    for (int i = 0; i < 4; ++i) {
        name += static_cast<char>((fourcc >> (8 * i)) & 0xFF);
    }
    return name;
}

}  // namespace KernelLane

#endif
