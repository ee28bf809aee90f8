// The camera pipeline's data path through a real driver: a frame the CPU
// writes into a library buffer and cleans goes out through vivid's HDMI
// output, comes back through its HDMI capture into other library buffers,
// and reads equal after their invalidate. And vivid's contiguous-memory
// instance, where the lane has one, takes the buffers whose usage asks for
// contiguous memory and refuses a system-heap buffer.
#include <linux/v4l2-dv-timings.h>

#include <fstream>
#include <memory>
#include <vector>

#include "camera_buffer_operator.h"
#include "camera_buffer_usage.h"
#include "v4l2_node.h"

namespace {

using HalCamera::CameraBufferOperator;
using KernelLane::Fd;
using KernelLane::Xioctl;
using BufferRef = std::shared_ptr<HalCamera::ICameraBuffer>;

constexpr uint32_t kNv12 = 513;
constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
constexpr uint64_t kCpu = HalCamera::UsageBit::SW_ACCESS;
constexpr int kFrameMs = 15000;
// Twice the three capture buffers, so the run can't finish on the first filling of each: from the
// fourth frame on, a buffer must have been requeued and filled again.
constexpr int kFrames = 6;

// Sets the node to NV12 at the stride the library chose for `b`. S_FMT may succeed and still
// change the request, so the driver's answer is compared too: the stride must come back unaltered,
// or rows would land at the wrong offsets, and the driver's image size must fit in the buffer.
bool SetNv12(int fd, uint32_t type, const BufferRef& b, uint32_t& sizeimage)
{
    v4l2_format fmt{};
    fmt.type = type;
    fmt.fmt.pix.width = kWidth;
    fmt.fmt.pix.height = kHeight;
    fmt.fmt.pix.pixelformat = V4L2_PIX_FMT_NV12;
    fmt.fmt.pix.field = V4L2_FIELD_NONE;
    fmt.fmt.pix.bytesperline = b->GetByteStride();
    bool ok = Xioctl(fd, VIDIOC_S_FMT, &fmt) == 0 && fmt.fmt.pix.bytesperline == b->GetByteStride() &&
              fmt.fmt.pix.sizeimage <= b->GetSize();
    sizeimage = fmt.fmt.pix.sizeimage;
    return ok;
}

// Hands `b` to slot `index` by its dma-buf descriptor. From a successful QBUF until the matching
// dequeue the buffer belongs to the driver, and the CPU must leave its content alone. `bytesused`
// tells an output how much image there is; capture callers pass 0 because the driver fills it in.
// On refusal errno is still the one QBUF set.
bool Queue(int fd, uint32_t type, uint32_t index, const BufferRef& b, uint32_t bytesused)
{
    v4l2_buffer buffer{};
    buffer.type = type;
    buffer.memory = V4L2_MEMORY_DMABUF;
    buffer.index = index;
    buffer.m.fd = b->GetSharedFd();
    buffer.length = static_cast<uint32_t>(b->GetSize());
    buffer.bytesused = bytesused;
    return Xioctl(fd, VIDIOC_QBUF, &buffer) == 0;
}

// The image bytes of an NV12 frame (rows of the width, at the library's
// strides) equal in both buffers.
bool SameImage(const BufferRef& a, const BufferRef& b)
{
    const uint8_t* pa = static_cast<const uint8_t*>(a->GetApva());
    const uint8_t* pb = static_cast<const uint8_t*>(b->GetApva());
    // 1080 luma rows and 540 interleaved chroma rows make 1620; row 1080 is the first chroma row,
    // at the U offset itself. Offsets and strides come from `a` alone, so both buffers must share
    // one layout, as those allocated here with equal arguments do. Bytes past the width are
    // padding and don't count.
    for (uint32_t row = 0; row < kHeight + kHeight / 2; ++row) {
        size_t at = row < kHeight ? size_t{row} * a->GetByteStride()
                                  : a->GetUOffset() + size_t{row - kHeight} * a->GetUStride();
        if (std::memcmp(pa + at, pb + at, kWidth) != 0) {
            return false;
        }
    }
    return true;
}

void RunLoop(int cap, int out, KernelLane::Verdict& verdict)
{
    const char* what = "loop back NV12 (513)";
    std::vector<BufferRef> sent, received;
    for (int i = 0; i < 2; ++i) {
        sent.push_back(CameraBufferOperator::AllocCamBuffer(kWidth, kHeight, kNv12, kCpu, "vivid-output"));
        received.push_back(CameraBufferOperator::AllocCamBuffer(kWidth, kHeight, kNv12, kCpu, "vivid-loop"));
    }
    // The third capture buffer leaves two with the driver while the CPU compares one.
    received.push_back(CameraBufferOperator::AllocCamBuffer(kWidth, kHeight, kNv12, kCpu, "vivid-loop"));
    for (const BufferRef& b : sent) {
        if (b == nullptr || b->GetApva() == nullptr) {
            verdict.Fail(what, "the library allocated no buffer");
            return;
        }
        uint8_t* p = static_cast<uint8_t*>(b->GetApva());
        for (uint64_t i = 0; i < b->GetSize(); ++i) {
            // The first term repeats every 256 bytes, so the second, which steps every 2048 bytes,
            // keeps distant parts apart: byte 0 is 0, byte 1 is 7, and byte 2048 is 0 ^ 1 = 1. An
            // image shifted by whole blocks would therefore not compare equal. Both sent buffers
            // get the same pattern.
            p[i] = static_cast<uint8_t>((i * 7) ^ (i >> 11));
        }
        // The clean pushes the written bytes out of the CPU cache; without it the device side
        // could read older memory. A failure is recorded but the loop still runs.
        if (b->CacheClean() != 0) {
            verdict.Fail(what, "CacheClean of the written frame failed");
        }
    }
    uint32_t outSize = 0, capSize = 0;
    if (!SetNv12(out, V4L2_BUF_TYPE_VIDEO_OUTPUT, sent[0], outSize) ||
        !SetNv12(cap, V4L2_BUF_TYPE_VIDEO_CAPTURE, received[0], capSize)) {
        verdict.Fail(what, "vivid did not take NV12 %ux%u at the library's stride %u: %s", kWidth, kHeight,
                     sent[0]->GetByteStride(), std::strerror(errno));
        return;
    }
    // Slot numbers double as vector indexes: slot i of a queue holds sent[i] or received[i], which
    // is what lets a dequeued index be turned back into a buffer below. The loops stop at the
    // first refusal, so no later QBUF replaces its errno.
    bool ok = KernelLane::RequestBuffers(out, V4L2_BUF_TYPE_VIDEO_OUTPUT, V4L2_MEMORY_DMABUF, 2) &&
              KernelLane::RequestBuffers(cap, V4L2_BUF_TYPE_VIDEO_CAPTURE, V4L2_MEMORY_DMABUF, 3);
    for (uint32_t i = 0; i < 2 && ok; ++i) {
        ok = Queue(out, V4L2_BUF_TYPE_VIDEO_OUTPUT, i, sent[i], outSize);
    }
    for (uint32_t i = 0; i < 3 && ok; ++i) {
        ok = Queue(cap, V4L2_BUF_TYPE_VIDEO_CAPTURE, i, received[i], 0);
    }
    ok = ok && KernelLane::Stream(out, V4L2_BUF_TYPE_VIDEO_OUTPUT, true) &&
         KernelLane::Stream(cap, V4L2_BUF_TYPE_VIDEO_CAPTURE, true);
    if (!ok) {
        verdict.Fail(what, "vivid refused the library's buffers: %s", std::strerror(errno));
    }
    // After a failed setup the loop body is skipped but the teardown below still runs. `frames`
    // counts only those that came back: a timeout on the fourth leaves it at 3.
    int equal = 0, frames = 0;
    for (; frames < kFrames && ok; ++frames) {
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_DMABUF;
        if (!KernelLane::Dequeue(cap, buffer, kFrameMs)) {
            verdict.Fail(what, "no frame came back: %s", std::strerror(errno));
            break;
        }
        // The driver picks which slot it fills, so the index must come from the dequeued record
        // and not from the loop counter.
        const BufferRef& got = received[buffer.index];
        // Invalidate first, or the CPU could compare stale cache lines. The comparison has to end
        // before the requeue below, which lets the driver overwrite the buffer. sent[0] serves for
        // both output buffers since their content is the same.
        if (got->CacheInvalidate() == 0 && SameImage(got, sent[0])) {
            ++equal;
        }
        ok = Queue(cap, V4L2_BUF_TYPE_VIDEO_CAPTURE, buffer.index, got, 0);
        // The output keeps two frames queued: both carry the same image.
        v4l2_buffer sentBuffer{};
        sentBuffer.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
        sentBuffer.memory = V4L2_MEMORY_DMABUF;
        // A zero timeout makes this a mere look: if the output has finished with no buffer yet,
        // the loop goes on without one, and a later round picks it up.
        if (KernelLane::Dequeue(out, sentBuffer, 0)) {
            ok = ok && Queue(out, V4L2_BUF_TYPE_VIDEO_OUTPUT, sentBuffer.index, sent[sentBuffer.index], outSize);
        }
    }
    // Stopping a stream takes its queued buffers back from the driver, and a request for 0 buffers
    // then frees the slots. Both come before the vectors drop their references, so the driver
    // holds none of the memory when LoopBack looks for leftovers.
    KernelLane::Stream(cap, V4L2_BUF_TYPE_VIDEO_CAPTURE, false);
    KernelLane::Stream(out, V4L2_BUF_TYPE_VIDEO_OUTPUT, false);
    KernelLane::RequestBuffers(cap, V4L2_BUF_TYPE_VIDEO_CAPTURE, V4L2_MEMORY_DMABUF, 0);
    KernelLane::RequestBuffers(out, V4L2_BUF_TYPE_VIDEO_OUTPUT, V4L2_MEMORY_DMABUF, 0);
    std::printf("loop back: NV12 %ux%u stride %u, %d of %d frames equal the CPU-written frame\n", kWidth, kHeight,
                sent[0]->GetByteStride(), equal, frames);
    // Without the test for zero, a run in which nothing came back would pass as 0 of 0.
    if (equal != frames || frames == 0) {
        verdict.Fail(what, "%d of %d looped frames equal the CPU-written frame", equal, frames);
    }
}

// The instance vivid runs on contiguous DMA memory, from its parameters; -1
// when none.
int ContiguousInstance()
{
    // The parameter is a comma-separated list with one entry per instance. For "0,1" the first
    // entry is "0", the search moves on to position 2 with n = 1, finds "1" and returns 1. If the
    // file can't be read the text stays empty, the loop never runs and the result is -1.
    std::ifstream in("/sys/module/vivid/parameters/allocators");
    std::string text;
    std::getline(in, text);
    int n = 0;
    for (size_t at = 0; at < text.size(); ++n) {
        size_t comma = text.find(',', at);
        if (text.substr(at, comma - at) == "1") {
            return n;
        }
        at = comma == std::string::npos ? text.size() : comma + 1;
    }
    return -1;
}

}  // namespace

void LoopBack(KernelLane::Verdict& verdict)
{
    // Taken before anything is opened and checked after the inner block has closed the nodes and
    // dropped the buffers; checking inside the block would count those still in use.
    KernelLane::Leftovers before;
    {
        Fd cap = KernelLane::OpenVideoNode("vivid-000-vid-cap");
        Fd out = KernelLane::OpenVideoNode("vivid-000-vid-out");
        int hdmiIn = 3, hdmiOut = 1;
        v4l2_dv_timings timings = V4L2_DV_BT_CEA_1920X1080P60;
        // S_DV_TIMINGS may write to the structure it is given, so each node gets its own copy of
        // the same 1080p60 timings.
        v4l2_dv_timings outTimings = timings;
        // The order matters: timings apply to the input or output currently selected, so the HDMI
        // connectors are chosen first. The chain stops at the first failure, which keeps that
        // step's errno for the message.
        if (cap.Get() < 0 || out.Get() < 0 || Xioctl(cap.Get(), VIDIOC_S_INPUT, &hdmiIn) != 0 ||
            Xioctl(out.Get(), VIDIOC_S_OUTPUT, &hdmiOut) != 0 ||
            !KernelLane::SetControl(cap.Get(), "HDMI 000-0 Is Connected To", 0, "Output HDMI 000-0") ||
            !KernelLane::SetControl(cap.Get(), "OSD Text Mode", 2) ||
            Xioctl(cap.Get(), VIDIOC_S_DV_TIMINGS, &timings) != 0 ||
            Xioctl(out.Get(), VIDIOC_S_DV_TIMINGS, &outTimings) != 0) {
            verdict.Fail("loop back", "vivid's HDMI loop could not be set up: %s", std::strerror(errno));
            return;
        }
        RunLoop(cap.Get(), out.Get(), verdict);
    }
    before.Check(verdict, "loop back");
}

// Queues two buffers without ever streaming, since QBUF alone shows whether the driver accepts the
// memory. A guest with no such instance gets a printed note and no failure.
void ContiguousDevice(KernelLane::Verdict& verdict)
{
    int instance = ContiguousInstance();
    if (instance < 0) {
        std::printf("contiguous device: none in this guest (vivid has no allocators=1 instance)\n");
        return;
    }
    const char* what = "contiguous device";
    KernelLane::Leftovers before;
    {
        char name[32];
        std::snprintf(name, sizeof(name), "vivid-%03d-vid-cap", instance);
        Fd cap = KernelLane::OpenVideoNode(name);
        BufferRef contiguous = CameraBufferOperator::AllocCamBuffer(
            kWidth, kHeight, kNv12, kCpu | HalCamera::UsageBit::CONTIGUOUS, "vivid-contiguous");
        BufferRef system = CameraBufferOperator::AllocCamBuffer(kWidth, kHeight, kNv12, kCpu, "vivid-system");
        uint32_t size = 0;
        if (cap.Get() < 0 || contiguous == nullptr || system == nullptr ||
            !SetNv12(cap.Get(), V4L2_BUF_TYPE_VIDEO_CAPTURE, contiguous, size) ||
            !KernelLane::RequestBuffers(cap.Get(), V4L2_BUF_TYPE_VIDEO_CAPTURE, V4L2_MEMORY_DMABUF, 2)) {
            verdict.Fail(what, "%s or the library's buffers could not be set up: %s", name, std::strerror(errno));
            return;
        }
        bool taken = Queue(cap.Get(), V4L2_BUF_TYPE_VIDEO_CAPTURE, 0, contiguous, 0);
        // errno is saved right after each attempt, because the next Queue, RequestBuffers and
        // printf may overwrite it.
        int takenErrno = taken ? 0 : errno;
        bool refused = !Queue(cap.Get(), V4L2_BUF_TYPE_VIDEO_CAPTURE, 1, system, 0);
        int refusedErrno = refused ? errno : 0;
        // Frees the slots, so the driver lets go of the accepted buffer before its last reference
        // is dropped and leftovers are checked.
        KernelLane::RequestBuffers(cap.Get(), V4L2_BUF_TYPE_VIDEO_CAPTURE, V4L2_MEMORY_DMABUF, 0);
        std::printf("contiguous device %s: a contiguous-usage buffer %s; a system-heap buffer %s\n", name,
                    taken ? "taken" : std::strerror(takenErrno),
                    refused ? std::strerror(refusedErrno) : "taken");
        if (!taken) {
            verdict.Fail(what, "the buffer whose usage asks for contiguous memory was refused: %s",
                         std::strerror(takenErrno));
        }
        // A refusal alone is not enough: one with, say, EINVAL would point to a bad request and
        // not to the memory, so it fails the case as well.
        if (!refused || refusedErrno != EFAULT) {
            verdict.Fail(what, "a system-heap buffer was not refused with EFAULT (%s)",
                         refused ? std::strerror(refusedErrno) : "taken");
        }
    }
    before.Check(verdict, what);
}
