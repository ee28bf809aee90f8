// The library's own road on a real kernel's system heap, through the public
// headers only: allocation, CPU mapping, cache maintenance, splits, clones
// and imports, and the refusals a kernel without the vendor heaps and the
// camera driver gives. After each case the kernel's live DMA-buf count, the
// process's descriptors and the monitor's records are back where they were.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/udmabuf.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "buffer_handle.h"
#include "camera_buffer_formats.h"
#include "camera_buffer_monitor_api.h"
#include "camera_buffer_operator.h"
#include "camera_buffer_status.h"
#include "camera_buffer_usage.h"
#include "camera_handle_adapter.h"
#include "lane_support.h"

namespace {

using HalCamera::CameraBufferOperator;
using HalCamera::FORMAT_NV21;
using HalCamera::ICameraBuffer;
using BufferRef = std::shared_ptr<ICameraBuffer>;
namespace UsageBit = HalCamera::UsageBit;

constexpr uint64_t kMiB = 1 << 20;
constexpr uint64_t kDirectLimit = 5 * kMiB;  // below it the library maintains caches from user space
constexpr uint64_t kCpu = UsageBit::SW_ACCESS;

void Fill(void* at, uint64_t len, uint8_t seed)
{
    auto* bytes = static_cast<uint8_t*>(at);
    for (uint64_t i = 0; i < len; i += 4093) {
        bytes[i] = static_cast<uint8_t>(seed + i);
    }
    bytes[len - 1] = seed;
}

bool HasFill(const void* at, uint64_t len, uint8_t seed)
{
    const auto* bytes = static_cast<const uint8_t*>(at);
    for (uint64_t i = 0; i < len; i += 4093) {
        if (bytes[i] != static_cast<uint8_t>(seed + i)) {
            return false;
        }
    }
    return bytes[len - 1] == seed;
}

// Bytes written through the library's mapping, read through a mapping of
// the descriptor made here.
bool VisibleThroughDescriptor(int fd, uint64_t offset, void* apva, uint64_t len, uint8_t seed)
{
    Fill(apva, len, seed);
    void* map = ::mmap(nullptr, offset + len, PROT_READ, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        return false;
    }
    bool same = HasFill(static_cast<uint8_t*>(map) + offset, len, seed);
    ::munmap(map, offset + len);
    return same;
}

class KernelRoad : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The heap node and the shared attribute region stay with the process once made.
        BufferRef warm = CameraBufferOperator::AllocCamBuffer(64, 64, FORMAT_NV21, kCpu, "warm-up");
        ASSERT_NE(warm, nullptr) << "no allocation from the system heap at all";
    }

    void SetUp() override
    {
        m_buffers = KernelLane::LiveDmaBufs();
        ASSERT_GE(m_buffers, 0) << "debugfs has no DMA-buf list";
        m_fds = KernelLane::Descriptors();
        m_records = HalCamera::CameraBufferMonitorApi::GetLiveRecords().Total();
    }

    void TearDown() override
    {
        EXPECT_EQ(KernelLane::LiveDmaBufs(), m_buffers) << "the kernel still holds a buffer";
        EXPECT_EQ(KernelLane::Descriptors(), m_fds) << "a descriptor was left open";
        EXPECT_EQ(HalCamera::CameraBufferMonitorApi::GetLiveRecords().Total(), m_records);
    }

    long m_buffers = 0;
    std::set<std::string> m_fds;
    size_t m_records = 0;
};

struct FrameCase {
    const char* name;
    uint32_t width;
    uint32_t height;
    uint32_t format;
};

class KernelRoadFrames : public KernelRoad, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(KernelRoadFrames, AllocMapMaintainRelease)
{
    const FrameCase& c = GetParam();
    long before = KernelLane::LiveDmaBufs();
    BufferRef buffer = CameraBufferOperator::AllocCamBuffer(c.width, c.height, c.format, kCpu, c.name);
    ASSERT_NE(buffer, nullptr);
    uint64_t size = buffer->GetSize();
    EXPECT_EQ(KernelLane::LiveDmaBufs(), before + 1);
    EXPECT_EQ(::lseek(buffer->GetSharedFd(), 0, SEEK_END), static_cast<off_t>(size)) << "one DMA-buf of the size";
    ASSERT_NE(buffer->GetApva(), nullptr);
    EXPECT_TRUE(VisibleThroughDescriptor(buffer->GetSharedFd(), 0, buffer->GetApva(), size, 0x5A));

    // Whole-buffer maintenance: user space below 5 MiB, the kernel's sync from there on.
    EXPECT_EQ(buffer->CacheClean(), 0);
    EXPECT_EQ(buffer->CacheInvalidate(), 0);
    // Ranged maintenance below 5 MiB, from an unaligned start.
    uint64_t length = std::min<uint64_t>(size - 100, kDirectLimit - 1);
    EXPECT_EQ(buffer->CacheCleanLocal(100, length - 100), 0);
    EXPECT_EQ(buffer->CacheInvalidateLocal(100, length - 100), 0);
    EXPECT_TRUE(HasFill(buffer->GetApva(), size, 0x5A)) << "maintenance keeps the bytes";
}

const FrameCase kFrames[] = {
    {"Nv21_1080p", 1920, 1080, FORMAT_NV21}, {"Rgba_Vga", 640, 480, 261}, {"Rgb_720p", 1280, 720, 264},
    {"Raw16_12MP", 4000, 3000, 273},       // above 5 MiB
    {"Nv21_4k", 3840, 2160, FORMAT_NV21},  // above 5 MiB
};

INSTANTIATE_TEST_SUITE_P(Sizes, KernelRoadFrames, ::testing::ValuesIn(kFrames),
                         [](const ::testing::TestParamInfo<FrameCase>& info) { return info.param.name; });

// What the kernel shows of a descriptor's DMA-buf: the "name:" line of its fdinfo.
std::string FdinfoName(int fd)
{
    std::ifstream in("/proc/self/fdinfo/" + std::to_string(fd));
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("name:", 0) == 0) {
            return line.substr(line.find_first_not_of(" \t", 5));
        }
    }
    return "";
}

// Whether a line of the kernel's DMA-buf list ends with the name, as its own field.
bool BufinfoNames(const std::string& name)
{
    std::ifstream in("/sys/kernel/debug/dma_buf/bufinfo");
    std::string line;
    std::string field = "\t" + name;
    while (std::getline(in, line)) {
        if (line.size() >= field.size() && line.compare(line.size() - field.size(), field.size(), field) == 0) {
            return true;
        }
    }
    return false;
}

TEST_F(KernelRoad, TheKernelShowsEachBufferUnderItsRequestor)
{
    // The kernel takes 31 bytes of a name and its NUL.
    const std::string requestor = "StreamPipelineCapture_Snapshot_0x1f";
    const std::string shown = requestor.substr(0, 31);
    BufferRef buffer = CameraBufferOperator::AllocCamBuffer(640, 480, FORMAT_NV21, kCpu, requestor);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(FdinfoName(buffer->GetSharedFd()), shown);
    EXPECT_TRUE(BufinfoNames(shown)) << "no DMA-buf named " << shown << " in bufinfo";
}

TEST_F(KernelRoad, SplitSharesTheParentsBytes)
{
    BufferRef frame = CameraBufferOperator::AllocCamBuffer(1920, 1080, FORMAT_NV21, kCpu, "frame");
    ASSERT_NE(frame, nullptr);
    uint64_t luma = frame->GetUOffset();
    HalCamera::InputBufInfo chromaInfo{1920, 540, FORMAT_NV21, kCpu, frame->GetStride(), luma, frame->GetSize() - luma,
                                       0};
    BufferRef chroma = CameraBufferOperator::SplitCamBuffer(frame, chromaInfo, "chroma");
    ASSERT_NE(chroma, nullptr);
    EXPECT_EQ(static_cast<uint8_t*>(chroma->GetApva()), static_cast<uint8_t*>(frame->GetApva()) + luma);
    EXPECT_TRUE(VisibleThroughDescriptor(frame->GetSharedFd(), luma, chroma->GetApva(), chroma->GetSize(), 0x33));
    EXPECT_EQ(chroma->CacheClean(), 0);
    EXPECT_EQ(chroma->CacheInvalidateLocal(0, 4096), 0);
    frame.reset();  // the split keeps its parent
    EXPECT_TRUE(HasFill(chroma->GetApva(), chroma->GetSize(), 0x33));
}

TEST_F(KernelRoad, CloneSharesTheSourcesBytes)
{
    BufferRef frame = CameraBufferOperator::AllocCamBuffer(1280, 720, FORMAT_NV21, kCpu, "frame");
    ASSERT_NE(frame, nullptr);
    long live = KernelLane::LiveDmaBufs();
    BufferRef clone = CameraBufferOperator::CloneCamBuffer(frame, "clone");
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(KernelLane::LiveDmaBufs(), live) << "a clone allocates nothing";
    EXPECT_EQ(clone->GetApva(), frame->GetApva());
    EXPECT_TRUE(VisibleThroughDescriptor(frame->GetSharedFd(), 0, clone->GetApva(), clone->GetSize(), 0x77));
    EXPECT_EQ(clone->CacheClean(), 0);
}

// The graphics side's handle of a frame: the frame's own DMA-buf and
// attribute page, no copy, made once and gone with the frame.
TEST_F(KernelRoad, GraphicsHandleNamesTheFramesDescriptors)
{
    BufferRef frame = CameraBufferOperator::AllocCamBuffer(1920, 1080, FORMAT_NV21, kCpu, "frame");
    ASSERT_NE(frame, nullptr);
    long live = KernelLane::LiveDmaBufs();
    size_t handles = HalCamera::CameraBufferMonitorApi::GetLiveRecords().handles;
    BufferHandle* handle = HalCamera::CameraHandleAdapter::ConvertHandleFromHalBuffer(frame, "display");
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(KernelLane::LiveDmaBufs(), live) << "a handle allocates nothing";
    EXPECT_EQ(handle->fd, frame->GetSharedFd());
    EXPECT_EQ(KernelLane::LinkOf(handle->fd).rfind("/dmabuf:", 0), 0U) << KernelLane::LinkOf(handle->fd);
    EXPECT_EQ(handle->reserve[0], frame->GetShareAttrFd());
    EXPECT_GE(handle->reserve[0], 0);
    EXPECT_EQ(handle->size, static_cast<int32_t>(frame->GetSize()));
    EXPECT_EQ(handle->width, 1920);
    EXPECT_EQ(handle->height, 1080);
    EXPECT_EQ(handle->format, 25) << "NV21 in the graphics allocator's numbering";
    EXPECT_EQ(HalCamera::CameraHandleAdapter::ConvertHandleFromHalBuffer(frame, "again"), handle);
    EXPECT_EQ(HalCamera::CameraBufferMonitorApi::GetLiveRecords().handles, handles + 1);
}

// A DMA-buf the caller allocated from the heap under its upstream name.
TEST_F(KernelRoad, ImportOfACallersDmaBuf)
{
    int heap = ::open(KernelLane::kUpstreamSystemHeap, O_RDONLY | O_CLOEXEC);
    ASSERT_GE(heap, 0);
    constexpr uint64_t kSize = 2 * kMiB;
    int fd = KernelLane::BareAllocate(heap, kSize);
    ::close(heap);
    ASSERT_GE(fd, 0);
    {
        BufferRef imported = CameraBufferOperator::AllocCamBufferByFd(fd, kSize, "import");
        ASSERT_NE(imported, nullptr);
        ASSERT_NE(imported->GetApva(), nullptr);
        EXPECT_TRUE(VisibleThroughDescriptor(fd, 0, imported->GetApva(), kSize, 0x19));
    }
    EXPECT_EQ(::lseek(fd, 0, SEEK_END), static_cast<off_t>(kSize)) << "the caller's descriptor stays open";
    ::close(fd);
}

// A udmabuf over a memfd: the import's bytes are the memfd's pages.
TEST_F(KernelRoad, ImportOfAUdmabuf)
{
    constexpr uint64_t kSize = 1 * kMiB;
    int memfd = ::memfd_create("lane-udmabuf", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    ASSERT_GE(memfd, 0);
    ASSERT_EQ(::ftruncate(memfd, kSize), 0);
    ASSERT_EQ(::fcntl(memfd, F_ADD_SEALS, F_SEAL_SHRINK), 0);  // udmabuf takes only memfds that cannot shrink
    int device = ::open("/dev/udmabuf", O_RDWR | O_CLOEXEC);
    ASSERT_GE(device, 0) << std::strerror(errno);
    udmabuf_create create{};
    create.memfd = static_cast<uint32_t>(memfd);
    create.flags = UDMABUF_FLAGS_CLOEXEC;
    create.size = kSize;
    int fd = ::ioctl(device, UDMABUF_CREATE, &create);
    ::close(device);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    {
        BufferRef imported = CameraBufferOperator::AllocCamBufferByFd(fd, kSize, "udmabuf");
        ASSERT_NE(imported, nullptr);
        ASSERT_NE(imported->GetApva(), nullptr);
        EXPECT_TRUE(VisibleThroughDescriptor(memfd, 0, imported->GetApva(), kSize, 0x42));
    }
    ::close(fd);
    ::close(memfd);
}

// The library's log from byte `from` on, as the host logger appends it to
// HILOG_FILE (the lane sets it for this program).
std::string LogFrom(std::streamoff from)
{
    const char* path = std::getenv("HILOG_FILE");
    std::ifstream in(path != nullptr ? path : "");
    in.seekg(from);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::streamoff LogSize()
{
    const char* path = std::getenv("HILOG_FILE");
    std::ifstream in(path != nullptr ? path : "", std::ios::ate);
    return in ? static_cast<std::streamoff>(in.tellg()) : 0;
}

// What the kernel refuses, and what needs the camera driver, which no
// upstream kernel has: each is refused cleanly, logs why, and leaves nothing.
struct RefusalCase {
    const char* name;
    uint64_t usage;
    const char* line;
};

class KernelRefusals : public KernelRoad, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(KernelRefusals, AllocationIsRefusedLoggedAndNothingIsLeft)
{
    ASSERT_NE(std::getenv("HILOG_FILE"), nullptr) << "the lane runs this with HILOG_FILE set";
    std::streamoff from = LogSize();
    EXPECT_EQ(CameraBufferOperator::AllocCamBuffer(1920, 1080, FORMAT_NV21, GetParam().usage, GetParam().name),
              nullptr);
    EXPECT_NE(LogFrom(from).find(GetParam().line), std::string::npos) << LogFrom(from);
}

const RefusalCase kRefusals[] = {
    // The upstream system heap takes no heap flag: read-often is 0x1, secure 0x8.
    {"ReadOftenFlag", UsageBit::SW_READ_OFTEN, "AllocSingleHeapFd<128>: [CBA]alloc fd failed"},
    {"SecureFlag", UsageBit::SECURE | UsageBit::IRIS_DAEMON, "AllocSingleHeapFd<128>: [CBA]alloc fd failed"},
    // misc_heap is a node the kernel refuses to open; iris_heap has no node.
    {"HeapOpenRefused", UsageBit::CONTIGUOUS | kCpu,
     "AllocSingleHeapFd<99>: [CBA]dmabuf heap client fd error, misc_heap"},
    {"HeapWithoutNode", UsageBit::SECURE, "AllocSingleHeapFd<99>: [CBA]dmabuf heap client fd error, iris_heap"},
};

INSTANTIATE_TEST_SUITE_P(Heaps, KernelRefusals, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// Where the guest has a CMA heap, it makes misc_heap, the heap of contiguous
// buffers, a node onto it and says so in CAMBUF_LANE_CMA_BYTES: a bounded
// heap, whose refusal is a real ENOMEM (the system heap of a small guest
// ends in the OOM killer instead).
TEST_F(KernelRoad, BoundedHeapRefusesWhenFullAndServesAgainAfterARelease)
{
    const char* bytes = std::getenv("CAMBUF_LANE_CMA_BYTES");
    if (bytes == nullptr) {
        GTEST_SKIP() << "this guest has no CMA heap";
    }
    const uint64_t area = std::strtoull(bytes, nullptr, 10);
    constexpr uint64_t kContiguous = UsageBit::CONTIGUOUS | kCpu;
    std::streamoff from = LogSize();
    std::vector<BufferRef> taken;
    for (uint64_t held = 0; held <= area; held += taken.back()->GetSize()) {
        BufferRef frame = CameraBufferOperator::AllocCamBuffer(3840, 2160, FORMAT_NV21, kContiguous, "contiguous");
        if (frame == nullptr) {
            break;
        }
        taken.push_back(frame);
    }
    ASSERT_FALSE(taken.empty()) << "the CMA heap gave nothing";
    const uint64_t size = taken.front()->GetSize();
    EXPECT_LE(taken.size() * size, area) << "the heap gave more than its area";
    EXPECT_NE(LogFrom(from).find("AllocSingleHeapFd<128>: [CBA]alloc fd failed"), std::string::npos) << LogFrom(from);
    EXPECT_NE(LogFrom(from).find("heapName(misc_heap)"), std::string::npos);
    long live = KernelLane::LiveDmaBufs();

    taken.pop_back();
    EXPECT_EQ(KernelLane::LiveDmaBufs(), live - 1) << "a release gives the buffer back to the kernel";
    BufferRef again = CameraBufferOperator::AllocCamBuffer(3840, 2160, FORMAT_NV21, kContiguous, "again");
    ASSERT_NE(again, nullptr) << "the area a release freed is not served again";
    ASSERT_NE(again->GetApva(), nullptr);
    EXPECT_TRUE(VisibleThroughDescriptor(again->GetSharedFd(), 0, again->GetApva(), size, 0x6C));
    EXPECT_EQ(again->CacheClean(), 0);
    EXPECT_EQ(again->CacheInvalidate(), 0);
}

TEST_F(KernelRoad, RequestsForTheCameraDriverAreRefused)
{
    BufferRef frame = CameraBufferOperator::AllocCamBuffer(3840, 2160, FORMAT_NV21, kCpu, "frame");
    ASSERT_NE(frame, nullptr);
    // A range from 5 MiB on is the camera driver's work, as is every device address.
    EXPECT_EQ(frame->CacheCleanLocal(0, kDirectLimit), HalCamera::ERR_CAMERA_BUFFER_INVALID_OPERATION);
    EXPECT_EQ(frame->GetIova(258, 0, true), 0U);
    EXPECT_EQ(frame->CacheClean(), 0) << "the whole buffer still goes to the DMA-buf sync";
}

}  // namespace
