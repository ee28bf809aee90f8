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
#include <set>
#include <chrono>
#include <memory>
#include <vector>

#include "camera_buffer_fourcc.h"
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

// One capture: a code under a usage, the fourcc the library's table gives
// it, and the planes the library lays out for it.
struct Format {
    uint32_t code;
    uint64_t usage;
    uint32_t fourcc;
    bool multiPlanar;  // one library buffer per plane
    HalCamera::FormatPlanes planes;
};

std::string CaseName(const Format& f)
{
    return KernelLane::FourccName(f.fourcc) + (f.multiPlanar ? " mplane" : "") + " (" + std::to_string(f.code) + ")";
}

uint32_t BufferCount(const Format& f)
{
    return f.multiPlanar ? f.planes.count : 1;
}

// The library's view of plane p of a frame held in `buffers`: at the
// library's plane offset (a plane of its own buffer at that buffer's start).
Plane LibraryPlane(const Format& f, const std::vector<BufferRef>& buffers, uint32_t p, uint32_t rowBytes)
{
    const BufferRef& b = buffers[f.multiPlanar ? p : 0];
    const uint8_t* cpu = static_cast<const uint8_t*>(b->GetApva()) + b->GetOffset();
    const HalCamera::FormatPlane& plane = f.planes.plane[p];
    return {cpu + (f.multiPlanar ? 0 : plane.offset), plane.rows, rowBytes, plane.pitch};
}

// The driver's format: its bytesperline and sizeimage per plane, and the
// bytes of a row the image uses (its bytesperline with no padding).
struct DriverFormat {
    uint32_t type;
    uint32_t bytesperline[HalCamera::MAX_FORMAT_PLANES];
    uint32_t sizeimage[HalCamera::MAX_FORMAT_PLANES];
    uint32_t rowBytes[HalCamera::MAX_FORMAT_PLANES];
};

// The driver's view of plane p: a single-planar format places its planes one
// after the other, each at the first plane's bytesperline scaled as the
// library scales its pitches.
Plane DriverPlane(const Format& f, const DriverFormat& d, const std::vector<uint8_t>* planes, uint32_t p)
{
    const HalCamera::FormatPlanes& lib = f.planes;
    if (f.multiPlanar) {
        return {planes[p].data(), lib.plane[p].rows, d.rowBytes[p], d.bytesperline[p]};
    }
    size_t offset = 0;
    uint32_t pitch = d.bytesperline[0];
    for (uint32_t q = 0; q <= p; ++q) {
        uint32_t scaled = static_cast<uint32_t>(uint64_t{d.bytesperline[0]} * lib.plane[q].pitch / lib.plane[0].pitch);
        if (q == p) {
            pitch = scaled;
        } else {
            offset += size_t{scaled} * lib.plane[q].rows;
        }
    }
    return {planes[0].data() + offset, lib.plane[p].rows, d.rowBytes[p], pitch};
}

v4l2_format FormatRequest(const Format& f, bool libraryPitches)
{
    v4l2_format fmt{};
    fmt.type = f.multiPlanar ? V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE : V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (f.multiPlanar) {
        fmt.fmt.pix_mp.width = kWidth;
        fmt.fmt.pix_mp.height = kHeight;
        fmt.fmt.pix_mp.pixelformat = f.fourcc;
        fmt.fmt.pix_mp.field = V4L2_FIELD_NONE;
        fmt.fmt.pix_mp.num_planes = static_cast<uint8_t>(f.planes.count);
        for (uint32_t p = 0; p < f.planes.count; ++p) {
            fmt.fmt.pix_mp.plane_fmt[p].bytesperline = libraryPitches ? f.planes.plane[p].pitch : 0;
        }
    } else {
        fmt.fmt.pix.width = kWidth;
        fmt.fmt.pix.height = kHeight;
        fmt.fmt.pix.pixelformat = f.fourcc;
        fmt.fmt.pix.field = V4L2_FIELD_NONE;
        fmt.fmt.pix.bytesperline = libraryPitches ? f.planes.plane[0].pitch : 0;
    }
    return fmt;
}

// S_FMT with the library's pitches, read back; the rows the image uses come
// from the pitches the driver answers when asked for none.
bool SetFormat(int fd, const Format& f, DriverFormat& d)
{
    v4l2_format least = FormatRequest(f, false);
    v4l2_format fmt = FormatRequest(f, true);
    d.type = fmt.type;
    if (Xioctl(fd, VIDIOC_TRY_FMT, &least) != 0 || Xioctl(fd, VIDIOC_S_FMT, &fmt) != 0) {
        gVerdict.Fail(CaseName(f), "vivid refused the format: %s", std::strerror(errno));
        return false;
    }
    uint32_t got = f.multiPlanar ? fmt.fmt.pix_mp.pixelformat : fmt.fmt.pix.pixelformat;
    uint32_t w = f.multiPlanar ? fmt.fmt.pix_mp.width : fmt.fmt.pix.width;
    uint32_t h = f.multiPlanar ? fmt.fmt.pix_mp.height : fmt.fmt.pix.height;
    if (got != f.fourcc || w != kWidth || h != kHeight) {
        gVerdict.Fail(CaseName(f), "vivid answered %s %ux%u for %ux%u", KernelLane::FourccName(got).c_str(), w, h,
                      kWidth, kHeight);
        return false;
    }
    for (uint32_t p = 0; p < f.planes.count; ++p) {
        uint32_t q = f.multiPlanar ? p : 0;
        d.bytesperline[p] = f.multiPlanar ? fmt.fmt.pix_mp.plane_fmt[q].bytesperline : fmt.fmt.pix.bytesperline;
        d.sizeimage[p] = f.multiPlanar ? fmt.fmt.pix_mp.plane_fmt[q].sizeimage : fmt.fmt.pix.sizeimage;
        uint32_t least0 = f.multiPlanar ? least.fmt.pix_mp.plane_fmt[q].bytesperline : least.fmt.pix.bytesperline;
        d.rowBytes[p] = f.multiPlanar ? least0
                                      : static_cast<uint32_t>(uint64_t{least0} * f.planes.plane[p].pitch /
                                                              f.planes.plane[0].pitch);
    }
    return true;
}

// Frames captured into buffers the driver maps itself: the reference.
struct MmapCapture {
    std::vector<uint8_t> planes[HalCamera::MAX_FORMAT_PLANES];
    double framesPerSecond = 0;
};

bool CaptureMmap(int fd, const Format& f, const DriverFormat& d, MmapCapture& out)
{
    uint32_t planeCount = BufferCount(f);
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
        v4l2_plane planes[HalCamera::MAX_FORMAT_PLANES] = {};
        v4l2_buffer buffer = KernelLane::BufferRecord(d.type, V4L2_MEMORY_MMAP, planes, planeCount);
        buffer.index = i;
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
        v4l2_plane planes[HalCamera::MAX_FORMAT_PLANES] = {};
        v4l2_buffer buffer = KernelLane::BufferRecord(d.type, V4L2_MEMORY_MMAP, planes, planeCount);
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
    v4l2_plane planes[HalCamera::MAX_FORMAT_PLANES] = {};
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
    for (uint32_t p = 0; p < BufferCount(f); ++p) {
        BufferRef b = CameraBufferOperator::AllocCamBuffer(kWidth, kHeight, f.code, f.usage, requestor);
        if (b == nullptr || b->GetApva() == nullptr) {
            return {};
        }
        frame.push_back(b);
    }
    return frame;
}

// The fourcc table's planes are the buffer's own: size, first plane, chroma.
bool PlanesAreTheBuffers(const Format& f, const BufferRef& b)
{
    const HalCamera::FormatPlanes& planes = f.planes;
    bool chromaAgrees = planes.count < 2 || planes.plane[1].offset == std::min(b->GetUOffset(), b->GetVOffset());
    return planes.size == b->GetSize() && planes.plane[0].offset == 0 && chromaAgrees;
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
        if (!PlanesAreTheBuffers(f, lib[0])) {
            gVerdict.Fail(CaseName(f), "the fourcc table's planes are not the buffer's (size %lu against %lu)",
                          static_cast<unsigned long>(f.planes.size), static_cast<unsigned long>(lib[0]->GetSize()));
        }
        DriverFormat d{};
        MmapCapture reference;
        if (!SetFormat(fd, f, d) || !CaptureMmap(fd, f, d, reference)) {
            return;
        }
        bool layoutOk = true;
        for (uint32_t p = 0; p < f.planes.count; ++p) {
            uint64_t room = lib[f.multiPlanar ? p : 0]->GetSize();
            bool sizeFits = (!f.multiPlanar && p > 0) || d.sizeimage[p] <= room;
            uint32_t ours = static_cast<uint32_t>(DriverPlane(f, d, reference.planes, p).stride);
            if (ours != f.planes.plane[p].pitch || !sizeFits) {
                gVerdict.Fail(CaseName(f), "plane %u: vivid's bytesperline %u / sizeimage %u against the library's "
                              "pitch %u / size %lu", p, ours, d.sizeimage[f.multiPlanar ? p : 0],
                              f.planes.plane[p].pitch, static_cast<unsigned long>(room));
                layoutOk = false;
            }
        }
        int equal = 0;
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
        auto start = std::chrono::steady_clock::now();
        for (int n = 0; n < kFrames && ok; ++n) {
            v4l2_plane planes[HalCamera::MAX_FORMAT_PLANES] = {};
            v4l2_buffer buffer = KernelLane::BufferRecord(d.type, V4L2_MEMORY_DMABUF, planes, BufferCount(f));
            ok = KernelLane::Dequeue(fd, buffer, kFrameMs);
            if (!ok) {
                gVerdict.Fail(CaseName(f), "no frame dequeued: %s", std::strerror(errno));
                break;
            }
            for (const BufferRef& b : frames[buffer.index]) {
                ok = ok && b->CacheInvalidate() == 0;
            }
            std::vector<Plane> ours, theirs;
            for (uint32_t p = 0; p < f.planes.count; ++p) {
                ours.push_back(LibraryPlane(f, frames[buffer.index], p, d.rowBytes[p]));
                theirs.push_back(DriverPlane(f, d, reference.planes, p));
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
        double fps = kFrames / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        KernelLane::Stream(fd, d.type, false);
        KernelLane::RequestBuffers(fd, d.type, V4L2_MEMORY_DMABUF, 0);
        std::printf("| %-18s | %6u / %8lu | %6u / %8u | %d of %d%s | %5.1f / %5.1f fps |\n", CaseName(f).c_str(),
                    f.planes.plane[0].pitch, static_cast<unsigned long>(lib[0]->GetSize()), d.bytesperline[0],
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

std::set<uint32_t> OfferedFormats(int fd, uint32_t type)
{
    std::set<uint32_t> offered;
    v4l2_fmtdesc desc{};
    desc.type = type;
    while (Xioctl(fd, VIDIOC_ENUM_FMT, &desc) == 0) {
        offered.insert(desc.pixelformat);
        ++desc.index;
    }
    return offered;
}

// What the usage chooses beyond the code: a raw code's sample depth, 260's layout.
constexpr uint64_t kUsageChoices[] = {0, HalCamera::UsageBit::RAW_10_BITS, HalCamera::UsageBit::RAW_12_BITS,
                                      HalCamera::UsageBit::RAW_14_BITS, HalCamera::UsageBit::FORMAT_260_AS_NV21};

// Every code the library's fourcc table gives a V4L2 format (single-planar,
// or multi-planar with a buffer per plane) that vivid offers; the others are
// printed with the reason vivid cannot take them.
std::vector<Format> Captures(const std::set<uint32_t>& single, const std::set<uint32_t>& multi)
{
    std::vector<Format> captures;
    size_t count = 0;
    const HalCamera::FormatFourccs* rows = HalCamera::FormatFourccTable(count);
    for (size_t i = 0; i < count; ++i) {
        std::set<std::pair<uint32_t, bool>> seen;
        std::string none;
        for (uint64_t choice : kUsageChoices) {
            HalCamera::FourccRequest request{rows[i].code, kWidth, kHeight, kCpu | choice};
            HalCamera::FourccAnswer answers[2] = {HalCamera::V4l2PixelFormat(request),
                                                  HalCamera::V4l2MplanePixelFormat(request)};
            for (bool multiPlanar : {false, true}) {
                const HalCamera::FourccAnswer& answer = answers[multiPlanar ? 1 : 0];
                // A one-plane format is the same memory through either API: captured once.
                if (answer.fourcc == 0 || (multiPlanar && answer.fourcc == answers[0].fourcc)) {
                    none = answer.fourcc == 0 && none.empty() ? answer.reason : none;
                    continue;
                }
                if (!seen.insert({answer.fourcc, multiPlanar}).second) {
                    continue;
                }
                Format f{rows[i].code, request.usage, answer.fourcc, multiPlanar, {}};
                if (!(multiPlanar ? multi : single).count(answer.fourcc)) {
                    std::printf("not captured: %s: vivid offers no such format\n", CaseName(f).c_str());
                } else if (HalCamera::CalcFormatPlanes(request, f.planes) != 0) {
                    gVerdict.Fail(CaseName(f), "the library gives a fourcc but no planes");
                } else {
                    captures.push_back(f);
                }
            }
        }
        if (seen.empty()) {
            std::printf("not captured: %u: no V4L2 format (%s)\n", rows[i].code, none.c_str());
        }
    }
    return captures;
}

void CaptureTable()
{
    Fd nodes[2] = {OpenCapture(0), OpenCapture(1)};
    const uint32_t types[2] = {V4L2_BUF_TYPE_VIDEO_CAPTURE, V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE};
    for (int n = 0; n < 2; ++n) {
        int input = 0;  // the webcam: a fixed pattern at 1080p
        if (nodes[n].Get() < 0 || Xioctl(nodes[n].Get(), VIDIOC_S_INPUT, &input) != 0 ||
            !KernelLane::SetControl(nodes[n].Get(), "OSD Text Mode", 2)) {
            gVerdict.Fail("vivid capture", "the webcam input or its OSD control was refused: %s", std::strerror(errno));
            return;
        }
        KernelLane::SetFrameRate(nodes[n].Get(), types[n], 30);
    }
    std::vector<Format> captures =
        Captures(OfferedFormats(nodes[0].Get(), types[0]), OfferedFormats(nodes[1].Get(), types[1]));
    std::printf("| format (code)      | library pitch / size | vivid bytesperline / sizeimage | frames equal | "
                "library / MMAP |\n");
    for (const Format& f : captures) {
        CaptureCase(nodes[f.multiPlanar ? 1 : 0].Get(), f);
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
