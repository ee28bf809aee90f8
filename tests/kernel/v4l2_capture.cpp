// vivid, a real V4L2 driver, captures into the library's buffers: for each
// format both know, the driver must take the library's stride as its
// bytesperline and fit its frame in the library's size, and the frame read
// through the library (after its invalidate, at its own plane offsets) must
// equal the driver's own MMAP capture byte for byte. Then the output-to-
// capture loop carries a CPU-written frame from one library buffer into
// another, and a contiguous-memory instance, where there is one, takes only
// the buffers whose usage asks for contiguous memory. One table line per
// format; "FAILED <case>: ..." for every fault; exit 1 on any.
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "camera_buffer_operator.h"
#include "camera_buffer_usage.h"
#include "v4l2_node.h"

namespace {

using HalCamera::CameraBufferOperator;
using HalCamera::ICameraBuffer;
using KernelLane::Fd;
using KernelLane::Xioctl;
using BufferRef = std::shared_ptr<ICameraBuffer>;

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
constexpr uint64_t kCpu = HalCamera::UsageBit::SW_ACCESS;
constexpr int kFrames = 4;
constexpr uint32_t kQueued = 3;
constexpr int kFrameMs = 15000;  // a 1080p frame under emulation

KernelLane::Verdict gVerdict;

// One plane of a frame: where it starts and how its rows are laid out.
struct Plane {
    const uint8_t* base;
    uint32_t rows;
    uint32_t rowBytes;  // what the image uses of a row
    uint32_t stride;
};

// Which plane differs and where, or "" when equal.
std::string Differs(const std::vector<Plane>& ours, const std::vector<Plane>& theirs)
{
    for (size_t p = 0; p < ours.size(); ++p) {
        for (uint32_t row = 0; row < ours[p].rows; ++row) {
            const uint8_t* a = ours[p].base + static_cast<size_t>(row) * ours[p].stride;
            const uint8_t* b = theirs[p].base + static_cast<size_t>(row) * theirs[p].stride;
            if (std::memcmp(a, b, ours[p].rowBytes) != 0) {
                size_t col = static_cast<size_t>(std::mismatch(a, a + ours[p].rowBytes, b).first - a);
                return "plane " + std::to_string(p) + " row " + std::to_string(row) + " byte " + std::to_string(col);
            }
        }
    }
    return "";
}

// The 4:2:0 chroma of a format: none, one interleaved plane of half the
// rows, or two planes of half the rows and half the width.
enum Chroma { kNoChroma, kInterleaved, kPlanar };

struct Format {
    const char* name;
    uint32_t code;
    uint64_t usage;
    uint32_t fourcc;
    uint32_t bytesPerPixel;  // of the first plane
    Chroma chroma;
    bool multiPlanar;  // one library buffer per plane
};

// The library's codes whose layout a vivid format describes. The chroma and
// channel order come from the graphics format the handle adapter pairs with
// each code; the raw codes' bit depth from the usage.
// clang-format off
const Format kFormats[] = {
    {"NV12",    513, kCpu,                                  V4L2_PIX_FMT_NV12,    1, kInterleaved, false},
    {"NV12",    281, kCpu,                                  V4L2_PIX_FMT_NV12,    1, kInterleaved, false},
    {"NV21",    269, kCpu,                                  V4L2_PIX_FMT_NV21,    1, kInterleaved, false},
    {"NV21",    796, kCpu,                                  V4L2_PIX_FMT_NV21,    1, kInterleaved, false},
    // Single-buffer planar 4:2:0 describes these codes only where the chroma
    // stride is half the luma stride, as at 1920.
    {"YUV420",  514, kCpu,                                  V4L2_PIX_FMT_YUV420,  1, kPlanar,      false},
    {"YVU420",  271, kCpu,                                  V4L2_PIX_FMT_YVU420,  1, kPlanar,      false},
    {"NV12M",   513, kCpu,                                  V4L2_PIX_FMT_NV12M,   1, kInterleaved, true},
    {"RGBA32",  261, kCpu,                                  V4L2_PIX_FMT_RGBA32,  4, kNoChroma,    false},
    {"RGBX32",  262, kCpu,                                  V4L2_PIX_FMT_RGBX32,  4, kNoChroma,    false},
    {"ABGR32",  263, kCpu,                                  V4L2_PIX_FMT_ABGR32,  4, kNoChroma,    false},
    {"RGB24",   264, kCpu,                                  V4L2_PIX_FMT_RGB24,   3, kNoChroma,    false},
    {"RGB565",  267, kCpu,                                  V4L2_PIX_FMT_RGB565,  2, kNoChroma,    false},
    {"SBGGR10", 274, kCpu | HalCamera::UsageBit::RAW_10_BITS, V4L2_PIX_FMT_SBGGR10, 2, kNoChroma,  false},
    {"SBGGR12", 274, kCpu | HalCamera::UsageBit::RAW_12_BITS, V4L2_PIX_FMT_SBGGR12, 2, kNoChroma,  false},
    {"SBGGR16", 276, kCpu,                                  V4L2_PIX_FMT_SBGGR16, 2, kNoChroma,    false},
};
// clang-format on

std::string CaseName(const Format& f)
{
    return std::string(f.name) + " (" + std::to_string(f.code) + ")";
}

uint32_t PlaneCount(const Format& f)
{
    return f.chroma == kPlanar ? 3 : f.chroma == kInterleaved ? 2 : 1;
}

// The library's view of plane p of a frame held in `buffers`.
Plane LibraryPlane(const Format& f, const std::vector<BufferRef>& buffers, uint32_t p)
{
    const BufferRef& b = buffers[f.multiPlanar ? p : 0];
    const uint8_t* cpu = static_cast<const uint8_t*>(b->GetApva()) + b->GetOffset();
    if (p == 0) {
        return {cpu, b->GetHeight(), b->GetWidth() * f.bytesPerPixel, b->GetByteStride()};
    }
    if (f.chroma == kPlanar) {
        // The first chroma plane in memory, then the second, whichever is U.
        uint32_t first = std::min(b->GetUOffset(), b->GetVOffset());
        uint32_t second = std::max(b->GetUOffset(), b->GetVOffset());
        return {cpu + (p == 1 ? first : second), b->GetHeight() / 2, b->GetWidth() / 2, b->GetUStride()};
    }
    // A plane of its own buffer starts at that buffer's first byte.
    uint32_t chroma = f.multiPlanar ? 0 : std::min(b->GetUOffset(), b->GetVOffset());
    return {cpu + chroma, b->GetHeight() / 2, b->GetWidth(), f.multiPlanar ? b->GetByteStride() : b->GetUStride()};
}

// The driver's view of plane p: its bytesperline, its plane offsets.
struct DriverFormat {
    uint32_t type;
    uint32_t bytesperline[2];
    uint32_t sizeimage[2];
};

Plane DriverPlane(const Format& f, const DriverFormat& d, const uint8_t* const planes[2], uint32_t p)
{
    if (f.chroma == kPlanar && p > 0) {
        // Single-buffer planar 4:2:0: both chroma planes after the luma, at half its bytesperline.
        size_t luma = size_t{d.bytesperline[0]} * kHeight;
        size_t chroma = size_t{d.bytesperline[0] / 2} * (kHeight / 2);
        return {planes[0] + luma + (p == 2 ? chroma : 0), kHeight / 2, kWidth / 2, d.bytesperline[0] / 2};
    }
    const uint8_t* base = f.multiPlanar || p == 0 ? planes[p] : planes[0] + size_t{d.bytesperline[0]} * kHeight;
    uint32_t stride = d.bytesperline[f.multiPlanar ? p : 0];
    return {base, p == 0 ? kHeight : kHeight / 2, p == 0 ? kWidth * f.bytesPerPixel : kWidth, stride};
}

// S_FMT with the library's strides; false when the driver refuses the format.
bool SetFormat(int fd, const Format& f, const std::vector<BufferRef>& lib, DriverFormat& d)
{
    v4l2_format fmt{};
    d.type = f.multiPlanar ? V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE : V4L2_BUF_TYPE_VIDEO_CAPTURE;
    fmt.type = d.type;
    if (f.multiPlanar) {
        fmt.fmt.pix_mp = {};
        fmt.fmt.pix_mp.width = kWidth;
        fmt.fmt.pix_mp.height = kHeight;
        fmt.fmt.pix_mp.pixelformat = f.fourcc;
        fmt.fmt.pix_mp.field = V4L2_FIELD_NONE;
        fmt.fmt.pix_mp.num_planes = 2;
        for (uint32_t p = 0; p < 2; ++p) {
            fmt.fmt.pix_mp.plane_fmt[p].bytesperline = LibraryPlane(f, lib, p).stride;
        }
    } else {
        fmt.fmt.pix.width = kWidth;
        fmt.fmt.pix.height = kHeight;
        fmt.fmt.pix.pixelformat = f.fourcc;
        fmt.fmt.pix.field = V4L2_FIELD_NONE;
        fmt.fmt.pix.bytesperline = lib[0]->GetByteStride();
    }
    if (Xioctl(fd, VIDIOC_S_FMT, &fmt) != 0) {
        gVerdict.Fail(CaseName(f), "S_FMT refused: %s", std::strerror(errno));
        return false;
    }
    uint32_t got = f.multiPlanar ? fmt.fmt.pix_mp.pixelformat : fmt.fmt.pix.pixelformat;
    uint32_t w = f.multiPlanar ? fmt.fmt.pix_mp.width : fmt.fmt.pix.width;
    uint32_t h = f.multiPlanar ? fmt.fmt.pix_mp.height : fmt.fmt.pix.height;
    if (got != f.fourcc || w != kWidth || h != kHeight) {
        gVerdict.Fail(CaseName(f), "vivid answered %s %ux%u for %s %ux%u", KernelLane::FourccName(got).c_str(), w, h,
                      KernelLane::FourccName(f.fourcc).c_str(), kWidth, kHeight);
        return false;
    }
    for (uint32_t p = 0; p < (f.multiPlanar ? 2U : 1U); ++p) {
        d.bytesperline[p] = f.multiPlanar ? fmt.fmt.pix_mp.plane_fmt[p].bytesperline : fmt.fmt.pix.bytesperline;
        d.sizeimage[p] = f.multiPlanar ? fmt.fmt.pix_mp.plane_fmt[p].sizeimage : fmt.fmt.pix.sizeimage;
    }
    return true;
}

// Frames captured into buffers the driver maps itself: the reference.
struct MmapCapture {
    std::vector<uint8_t> planes[2];
    double framesPerSecond = 0;
};

bool CaptureMmap(int fd, const Format& f, const DriverFormat& d, MmapCapture& out)
{
    uint32_t planeCount = f.multiPlanar ? 2 : 1;
    if (!KernelLane::RequestBuffers(fd, d.type, V4L2_MEMORY_MMAP, kQueued)) {
        gVerdict.Fail(CaseName(f), "REQBUFS MMAP refused: %s", std::strerror(errno));
        return false;
    }
    struct Mapping {
        void* address = MAP_FAILED;
        size_t length = 0;
    };
    std::vector<std::vector<Mapping>> maps(kQueued, std::vector<Mapping>(planeCount));
    bool ok = true;
    for (uint32_t i = 0; i < kQueued && ok; ++i) {
        v4l2_plane planes[2] = {};
        v4l2_buffer buffer{};
        buffer.type = d.type;
        buffer.memory = V4L2_MEMORY_MMAP;
        buffer.index = i;
        buffer.m.planes = planes;
        buffer.length = planeCount;
        ok = Xioctl(fd, VIDIOC_QUERYBUF, &buffer) == 0;
        for (uint32_t p = 0; p < planeCount && ok; ++p) {
            maps[i][p].length = f.multiPlanar ? planes[p].length : buffer.length;
            off_t offset = f.multiPlanar ? planes[p].m.mem_offset : buffer.m.offset;
            maps[i][p].address = ::mmap(nullptr, maps[i][p].length, PROT_READ, MAP_SHARED, fd, offset);
            ok = maps[i][p].address != MAP_FAILED;
        }
        ok = ok && Xioctl(fd, VIDIOC_QBUF, &buffer) == 0;
    }
    ok = ok && KernelLane::Stream(fd, d.type, true);
    auto start = std::chrono::steady_clock::now();
    for (int n = 0; n < kFrames && ok; ++n) {
        v4l2_plane planes[2] = {};
        v4l2_buffer buffer{};
        buffer.type = d.type;
        buffer.memory = V4L2_MEMORY_MMAP;
        buffer.m.planes = planes;
        buffer.length = planeCount;
        ok = KernelLane::Dequeue(fd, buffer, kFrameMs);
        if (ok && n == kFrames - 1) {
            for (uint32_t p = 0; p < planeCount; ++p) {
                const uint8_t* base = static_cast<const uint8_t*>(maps[buffer.index][p].address);
                uint32_t dataOffset = f.multiPlanar ? planes[p].data_offset : 0;
                out.planes[p].assign(base + dataOffset, base + maps[buffer.index][p].length);
            }
        }
        ok = ok && Xioctl(fd, VIDIOC_QBUF, &buffer) == 0;
    }
    out.framesPerSecond = kFrames / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!ok) {
        gVerdict.Fail(CaseName(f), "the MMAP capture failed: %s", std::strerror(errno));
    }
    KernelLane::Stream(fd, d.type, false);
    for (auto& buffer : maps) {
        for (Mapping& m : buffer) {
            if (m.address != MAP_FAILED) {
                ::munmap(m.address, m.length);
            }
        }
    }
    KernelLane::RequestBuffers(fd, d.type, V4L2_MEMORY_MMAP, 0);
    return ok;
}

bool QueueLibrary(int fd, const DriverFormat& d, const std::vector<BufferRef>& frame, uint32_t index)
{
    v4l2_plane planes[2] = {};
    v4l2_buffer buffer{};
    buffer.type = d.type;
    buffer.memory = V4L2_MEMORY_DMABUF;
    buffer.index = index;
    if (V4L2_TYPE_IS_MULTIPLANAR(d.type)) {
        for (size_t p = 0; p < frame.size(); ++p) {
            planes[p].m.fd = frame[p]->GetSharedFd();
            planes[p].length = static_cast<uint32_t>(frame[p]->GetSize());
        }
        buffer.m.planes = planes;
        buffer.length = static_cast<uint32_t>(frame.size());
    } else {
        buffer.m.fd = frame[0]->GetSharedFd();
        buffer.length = static_cast<uint32_t>(frame[0]->GetSize());
        buffer.bytesused = d.sizeimage[0];
    }
    return Xioctl(fd, VIDIOC_QBUF, &buffer) == 0;
}

std::vector<BufferRef> AllocFrame(const Format& f, const char* requestor)
{
    std::vector<BufferRef> frame;
    for (uint32_t p = 0; p < (f.multiPlanar ? 2U : 1U); ++p) {
        BufferRef b = CameraBufferOperator::AllocCamBuffer(kWidth, kHeight, f.code, f.usage, requestor);
        if (b == nullptr || b->GetApva() == nullptr) {
            return {};
        }
        frame.push_back(b);
    }
    return frame;
}

void CaptureCase(int fd, const Format& f)
{
    KernelLane::Leftovers before;
    {
        std::vector<std::vector<BufferRef>> frames;
        for (uint32_t i = 0; i < kQueued; ++i) {
            frames.push_back(AllocFrame(f, "vivid-capture"));
            if (frames.back().empty()) {
                gVerdict.Fail(CaseName(f), "the library allocated no buffer");
                return;
            }
        }
        const std::vector<BufferRef>& lib = frames[0];
        DriverFormat d{};
        MmapCapture reference;
        if (!SetFormat(fd, f, lib, d) || !CaptureMmap(fd, f, d, reference)) {
            return;
        }
        bool layoutOk = true;
        for (uint32_t p = 0; p < (f.multiPlanar ? 2U : 1U); ++p) {
            uint32_t ours = f.multiPlanar ? LibraryPlane(f, lib, p).stride : lib[0]->GetByteStride();
            if (d.bytesperline[p] != ours || d.sizeimage[p] > lib[p]->GetSize()) {
                gVerdict.Fail(CaseName(f), "plane %u: vivid's bytesperline %u / sizeimage %u against the library's "
                              "stride %u / size %lu", p, d.bytesperline[p], d.sizeimage[p], ours,
                              static_cast<unsigned long>(lib[p]->GetSize()));
                layoutOk = false;
            }
        }
        int equal = 0;
        double fps = 0;
        if (!KernelLane::RequestBuffers(fd, d.type, V4L2_MEMORY_DMABUF, kQueued)) {
            gVerdict.Fail(CaseName(f), "REQBUFS DMABUF refused: %s", std::strerror(errno));
            return;
        }
        bool ok = true;
        for (uint32_t i = 0; i < kQueued && ok; ++i) {
            ok = QueueLibrary(fd, d, frames[i], i);
        }
        if (!ok) {
            gVerdict.Fail(CaseName(f), "QBUF of the library's descriptor refused: %s", std::strerror(errno));
        }
        ok = ok && KernelLane::Stream(fd, d.type, true);
        const uint8_t* driverPlanes[2] = {reference.planes[0].data(), reference.planes[1].data()};
        auto start = std::chrono::steady_clock::now();
        for (int n = 0; n < kFrames && ok; ++n) {
            v4l2_plane planes[2] = {};
            v4l2_buffer buffer{};
            buffer.type = d.type;
            buffer.memory = V4L2_MEMORY_DMABUF;
            buffer.m.planes = planes;
            buffer.length = f.multiPlanar ? 2 : 1;
            ok = KernelLane::Dequeue(fd, buffer, kFrameMs);
            if (!ok) {
                gVerdict.Fail(CaseName(f), "no frame dequeued: %s", std::strerror(errno));
                break;
            }
            std::vector<Plane> ours, theirs;
            for (const BufferRef& b : frames[buffer.index]) {
                ok = ok && b->CacheInvalidate() == 0;
            }
            for (uint32_t p = 0; p < PlaneCount(f); ++p) {
                ours.push_back(LibraryPlane(f, frames[buffer.index], p));
                theirs.push_back(DriverPlane(f, d, driverPlanes, p));
            }
            std::string where = Differs(ours, theirs);
            if (where.empty() && ok) {
                ++equal;
            } else {
                gVerdict.Fail(CaseName(f), "frame %d differs from vivid's MMAP capture at %s%s", n, where.c_str(),
                              ok ? "" : " (or the invalidate failed)");
            }
            ok = QueueLibrary(fd, d, frames[buffer.index], buffer.index);
        }
        fps = kFrames / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        KernelLane::Stream(fd, d.type, false);
        KernelLane::RequestBuffers(fd, d.type, V4L2_MEMORY_DMABUF, 0);
        std::printf("| %-18s | %6u / %8lu | %6u / %8u | %d of %d%s | %5.1f / %5.1f fps |\n", CaseName(f).c_str(),
                    lib[0]->GetByteStride(), static_cast<unsigned long>(lib[0]->GetSize()), d.bytesperline[0],
                    d.sizeimage[0], equal, kFrames, layoutOk ? "" : " (layout differs)", fps,
                    reference.framesPerSecond);
    }
    before.Check(gVerdict, CaseName(f));
}

// vivid's instance `n` capture (and output) node; its test pattern without
// the text overlay, at a frame rate that keeps the lane short.
Fd OpenCapture(int n, const char* kind = "vid-cap")
{
    char name[32];
    std::snprintf(name, sizeof(name), "vivid-%03d-%s", n, kind);
    Fd fd = KernelLane::OpenVideoNode(name);
    if (fd.Get() < 0) {
        gVerdict.Fail(name, "no such video node: %s", std::strerror(errno));
    }
    return fd;
}

void CaptureTable()
{
    std::printf("| format (code)      | library stride / size | vivid bytesperline / sizeimage | frames equal | "
                "library / MMAP |\n");
    for (int instance = 0; instance < 2; ++instance) {
        Fd fd = OpenCapture(instance);
        if (fd.Get() < 0) {
            continue;
        }
        int input = 0;  // the webcam: a fixed pattern at 1080p
        if (Xioctl(fd.Get(), VIDIOC_S_INPUT, &input) != 0 || !KernelLane::SetControl(fd.Get(), "OSD Text Mode", 2)) {
            gVerdict.Fail("vivid capture", "the webcam input or its OSD control was refused: %s", std::strerror(errno));
            continue;
        }
        uint32_t type = instance == 1 ? V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE : V4L2_BUF_TYPE_VIDEO_CAPTURE;
        KernelLane::SetFrameRate(fd.Get(), type, 30);
        for (const Format& f : kFormats) {
            if (f.multiPlanar == (instance == 1)) {
                CaptureCase(fd.Get(), f);
            }
        }
    }
}

}  // namespace

void LoopBack(KernelLane::Verdict& verdict);
void ContiguousDevice(KernelLane::Verdict& verdict);

int main()
{
    // The heap node and the shared attribute region stay with the process
    // once made: made here, before any case counts what it leaves.
    CameraBufferOperator::AllocCamBuffer(64, 64, 269, kCpu, "warm-up");
    CaptureTable();
    LoopBack(gVerdict);
    ContiguousDevice(gVerdict);
    std::printf("v4l2: %d failure(s)\n", gVerdict.Failures());
    return gVerdict.Failures() == 0 ? 0 : 1;
}
