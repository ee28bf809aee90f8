// cambuf demo: buffers of several kinds get memory and addresses from the host
// device simulator, are written through the CPU, show up in the monitor, and
// give everything back; a failing heap request shows the error path.
#include <dirent.h>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "buffer.h"
#include "command.h"
#include "demo_workspace.h"
#include "devsim/simulator.h"
#include "hilog/log_capture.h"
#include "memory/buffer_address_mgr.h"
#include "monitor/camera_buffer_monitor.h"
#include "number_parse.h"

namespace Cambuf {
namespace {

using HalCamera::Buffer;
using HalCamera::BufferAddressMgr;
using HalCamera::CameraBufferMonitor;

constexpr uint32_t DEFAULT_DEVICE = 256;
constexpr uint32_t ISP_DEVICE = 258;

struct DemoRequest {
    const char* requestor;
    uint32_t format;
    uint32_t width;
    uint32_t height;
    uint64_t usage;
    const char* note;
};

const DemoRequest REQUESTS[] = {
    {"preview", 269, 1920, 1080, 0x1, "NV21, CPU reads often"},
    {"capture-raw", 274, 4000, 3000, 0x0, "16-bit raw"},
    {"isp-nn", 261, 1024, 768, 1ULL << 36, "ISP neural-network buffer, system cache"},
    {"contiguous", 277, 1280, 720, 1ULL << 23, "physically contiguous"},
    {"secure", 269, 1920, 1080, (1ULL << 20) | (1ULL << 30), "secure: no CPU or device address"},
};

// A Buffer registered and released the way the camera buffer does it.
class DemoBuffer {
public:
    explicit DemoBuffer(const DemoRequest& request)
        : m_buffer(
              std::make_unique<Buffer>(request.width, request.height, request.format, request.usage, request.requestor))
    {
        CameraBufferMonitor* monitor = CameraBufferMonitor::Instance();
        monitor->AddMonitorCameraBuffer(*m_buffer, *m_buffer, *m_buffer);
        monitor->AddMonitorOwnAllocBufferImageAttr(*m_buffer, *m_buffer);
    }
    ~DemoBuffer() { BufferAddressMgr::ReleaseResource(*m_buffer, *m_buffer); }
    DemoBuffer(const DemoBuffer&) = delete;
    DemoBuffer& operator=(const DemoBuffer&) = delete;

    Buffer& Get() { return *m_buffer; }

private:
    std::unique_ptr<Buffer> m_buffer;
};

// Open descriptors other than device nodes, which the library's singletons
// open once and keep for the process.
size_t BufferDescriptorCount()
{
    size_t count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (const dirent* entry = readdir(dir)) {
            uint32_t fd = 0;
            count += entry->d_name[0] != '.' && ParseU32(entry->d_name, fd) &&
                     !DevSim::Simulator::IsDeviceNode(static_cast<int>(fd));
        }
        closedir(dir);
    }
    return count;
}

uint64_t IovaOf(Buffer& buffer, uint32_t devType)
{
    std::lock_guard<HalCamera::FfrtMutex> lock(buffer.m_mutex);
    auto found = buffer.m_iovaMap.find(devType);
    return found == buffer.m_iovaMap.end() ? 0 : found->second;
}

// Fills the CPU mapping with a pattern and reads it back.
bool WriteAndCheckPattern(Buffer& buffer)
{
    auto* bytes = static_cast<uint8_t*>(buffer.m_apva);
    if (bytes == nullptr) {
        return false;
    }
    for (uint64_t i = 0; i < buffer.size; ++i) {
        bytes[i] = static_cast<uint8_t>(i * 31);
    }
    for (uint64_t i = 0; i < buffer.size; ++i) {
        if (bytes[i] != static_cast<uint8_t>(i * 31)) {
            return false;
        }
    }
    return true;
}

void MapAddresses(Buffer& buffer)
{
    if (buffer.IsNeedIova()) {
        (void)BufferAddressMgr::RequestIova(buffer, buffer, DEFAULT_DEVICE, 0);
        (void)BufferAddressMgr::RequestIova(buffer, buffer, ISP_DEVICE, static_cast<uint32_t>(buffer.size));
    }
    if (buffer.IsNeedPhyAddr()) {
        (void)BufferAddressMgr::RequestPhyAddr(buffer, buffer);
    }
}

void PrintBufferRow(FILE* out, const DemoRequest& request, Buffer& buffer, const std::string& heap, bool patternOk)
{
    std::fprintf(out, "%-12s %4u %5ux%-5u %#14llx %10llu %-12s %4d %-5s %#12llx %#12llx %#14llx  %s\n",
                 request.requestor, request.format, request.width, request.height,
                 static_cast<unsigned long long>(request.usage), static_cast<unsigned long long>(buffer.size),
                 heap.c_str(), buffer.m_sharedFd, buffer.m_apva == nullptr ? "-" : (patternOk ? "ok" : "BAD"),
                 static_cast<unsigned long long>(IovaOf(buffer, DEFAULT_DEVICE)),
                 static_cast<unsigned long long>(IovaOf(buffer, ISP_DEVICE)),
                 static_cast<unsigned long long>(buffer.m_phyAddr), request.note);
}

void PrintMatchingLines(FILE* out, const HiLogHost::LogCapture& log, const char* fragment, const char* indent)
{
    for (const auto& line : log.Matching(fragment)) {
        std::fprintf(out, "%s%s\n", indent, line.text.c_str());
    }
}

int AllocateShowAndRelease(DevSim::Simulator& simulator, CommandIo& io)
{
    HiLogHost::LogCapture log;
    std::fprintf(io.out, "\n1. Allocate from the heap each usage selects, map for CPU and devices %u and %u\n\n",
                 DEFAULT_DEVICE, ISP_DEVICE);
    std::fprintf(io.out, "%-12s %4s %11s %14s %10s %-12s %4s %-5s %12s %12s %14s  %s\n", "requestor", "fmt", "size",
                 "usage", "bytes", "heap", "fd", "cpu", "iova(256)", "iova(258)", "phys", "");
    std::vector<std::unique_ptr<DemoBuffer>> buffers;
    int failures = 0;
    for (const DemoRequest& request : REQUESTS) {
        auto demo = std::make_unique<DemoBuffer>(request);
        Buffer& buffer = demo->Get();
        size_t before = simulator.Allocations().size();
        if (BufferAddressMgr::AllocMem(buffer, buffer) != HalCamera::OK) {
            std::fprintf(io.out, "%-12s allocation failed\n", request.requestor);
            ++failures;
            continue;
        }
        auto allocations = simulator.Allocations();
        std::string heap = allocations.size() > before ? allocations.back().heap : "?";
        MapAddresses(buffer);
        bool patternOk = WriteAndCheckPattern(buffer);
        failures += (buffer.m_apva != nullptr && !patternOk);
        PrintBufferRow(io.out, request, buffer, heap, patternOk);
        buffers.push_back(std::move(demo));
    }

    std::fprintf(io.out, "\n2. What the monitor holds now (%zu driver mappings live)\n\n", simulator.MappingCount());
    log.Clear();
    CameraBufferMonitor::Instance()->DumpMemInfoLog();
    PrintMatchingLines(io.out, log, "DumpMemInfoLog<", "   ");

    buffers.clear();
    std::fprintf(io.out, "\n3. Release: every buffer gives back what its state flags mark\n\n");
    std::fprintf(io.out, "   driver mappings live: %zu, monitor total: %llu bytes\n", simulator.MappingCount(),
                 static_cast<unsigned long long>(CameraBufferMonitor::Instance()->GetTotalAllocSize()));
    return failures;
}

int ShowFailingAllocation(DevSim::Simulator& simulator, CommandIo& io)
{
    HiLogHost::LogCapture log;
    std::fprintf(io.out, "\n4. A heap that runs out of memory: the next allocation request fails with ENOMEM\n\n");
    simulator.FailNextRequest(DevSim::Request::kHeapAlloc, ENOMEM);
    int32_t status = 0;
    {
        DemoBuffer demo(REQUESTS[0]);
        status = BufferAddressMgr::AllocMem(demo.Get(), demo.Get());
    }
    std::fprintf(io.out, "   AllocMem returned %#x\n", static_cast<unsigned>(status));
    PrintMatchingLines(io.out, log, "alloc fd failed", "   ");
    return status == HalCamera::ERR_CAMERA_BUFFER_INVALID_OPERATION ? 0 : 1;
}

}  // namespace

int DemoCommand(const Args& args, CommandIo& io)
{
    if (!args.empty()) {
        return UsageError(io, "demo", "takes no arguments");
    }
    DemoWorkspace workspace;
    if (!workspace.IsReady()) {
        std::fprintf(io.err, "cambuf demo: cannot create a temporary folder: %s\n", std::strerror(errno));
        return 1;
    }
    std::fprintf(io.out, "cambuf demo on the host device simulator (device root %s/device)\n",
                 workspace.Root().c_str());
    int failures = 0;
    size_t descriptorsBefore = 0;
    {
        DevSim::Simulator simulator;
        descriptorsBefore = BufferDescriptorCount();
        failures += AllocateShowAndRelease(simulator, io);
        failures += ShowFailingAllocation(simulator, io);
        HalCamera::MonitorRecordCounts counts = CameraBufferMonitor::Instance()->GetRecordCounts();
        size_t records = counts.buffers + counts.leaked + counts.splitSets + counts.handles + counts.ispAllocs;
        size_t descriptorsAfter = BufferDescriptorCount();
        std::fprintf(io.out, "\n5. Left behind: %zu monitor records, %zu driver mappings, %zd descriptors\n", records,
                     simulator.MappingCount(),
                     static_cast<ssize_t>(descriptorsAfter) - static_cast<ssize_t>(descriptorsBefore));
        failures += records != 0 || simulator.MappingCount() != 0 || descriptorsAfter != descriptorsBefore;
    }
    std::fprintf(io.out, "\n%s\n", failures == 0 ? "demo finished: nothing leaked" : "demo found problems");
    return failures == 0 ? EXIT_OK : 1;
}

}  // namespace Cambuf
