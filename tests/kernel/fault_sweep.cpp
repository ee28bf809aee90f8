// The kernel refuses on purpose. For each step of each buffer life on the
// library's road, the Nth kernel allocation of the calling thread fails
// (/proc/thread-self/fail-nth), for N = 1, 2, ... until the step runs with
// nothing injected (the file reads back non-zero: some failures are
// tolerated, so a step that succeeded may still have had one). At every N the
// step reports its refusal (and logs it) or succeeds with a sound result, and
// once the life is over the library has left nothing: descriptors, DMA-buf
// and memfd mappings, monitor records. What the kernel itself keeps (live
// DMA-bufs that no descriptor explains, pinned pages, CMA capacity) is
// counted apart. Each step sweeps in a process of its own, so that a crash
// names its N.
//
// One "@@fault step" line per step, and a line per N that left, kept or got
// something wrong; scripts/kernel-lane/check-faults.sh reads them.
#include <fcntl.h>
#include <linux/dma-heap.h>
#include <linux/udmabuf.h>
#include <malloc.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "buffer_handle.h"
#include "camera_buffer_formats.h"
#include "camera_buffer_monitor_api.h"
#include "camera_buffer_operator.h"
#include "camera_buffer_usage.h"
#include "camera_handle_adapter.h"
#include "hilog/log_capture.h"
#include "lane_support.h"

namespace {

using HalCamera::CameraBufferOperator;
using HalCamera::FORMAT_NV21;
using BufferRef = std::shared_ptr<HalCamera::ICameraBuffer>;
namespace UsageBit = HalCamera::UsageBit;

constexpr uint64_t kMiB = 1 << 20;
constexpr uint64_t kCpu = UsageBit::SW_ACCESS;
constexpr uint64_t kContiguous = UsageBit::CONTIGUOUS | kCpu;
constexpr uint64_t kImportSize = 2 * kMiB;
constexpr uint64_t kUdmabufSize = 1 * kMiB;
constexpr const char* kCmaHeap = "/dev/dma_heap/reserved";
constexpr unsigned kMaxN = 20000;        // a step that never ends is a fault of its own
constexpr unsigned kChildSeconds = 600;  // a hung child is killed and named

// ---- what a life holds and leaves ------------------------------------------

struct Life {
    BufferRef parent;  // what a split, clone or handle is made from
    BufferRef buffer;  // the buffer the life is about
    int memfd = -1;    // the caller's pages under a udmabuf
    int callerFd = -1; // the caller's own DMA-buf or udmabuf
    BufferHandle* handle = nullptr;

    ~Life()
    {
        buffer.reset();
        parent.reset();
        if (callerFd >= 0) {
            ::close(callerFd);
        }
        if (memfd >= 0) {
            ::close(memfd);
        }
    }
};

// What a step did: done, refused (a status or an empty reference), or
// skipped because what it works on was refused before.
enum class Outcome { kDone, kRefused, kSkipped };

enum class Caller { kLibrary, kHere };  // a library call logs its refusals

struct Step {
    const char* name;
    Outcome (*act)(Life&);
    std::string (*check)(Life&);  // nullptr: nothing to check beyond the status
    Caller caller;
    unsigned stride;  // 1: every N; more: the first kDense, then every stride-th
};

constexpr unsigned kDense = 8;

struct LifeKind {
    const char* name;
    std::vector<Step> steps;
    bool setup;  // the first step only builds the life and is swept elsewhere
    bool cma;    // the CMA heap's capacity is probed around each step
};

void Fill(void* at, uint64_t len, uint8_t seed)
{
    auto* bytes = static_cast<uint8_t*>(at);
    for (uint64_t i = 0; i < len; i += 4096) {
        bytes[i] = static_cast<uint8_t>(seed + i / 4096);
    }
    bytes[len - 1] = seed;
}

bool HasFill(const void* at, uint64_t len, uint8_t seed)
{
    const auto* bytes = static_cast<const uint8_t*>(at);
    for (uint64_t i = 0; i < len; i += 4096) {
        if (bytes[i] != static_cast<uint8_t>(seed + i / 4096)) {
            return false;
        }
    }
    return bytes[len - 1] == seed;
}

// The buffer's bytes as a mapping of its descriptor made here shows them.
bool DescriptorShows(const BufferRef& buffer, uint64_t offset, uint8_t seed)
{
    uint64_t len = buffer->GetSize();
    void* map = ::mmap(nullptr, offset + len, PROT_READ, MAP_SHARED, buffer->GetSharedFd(), 0);
    if (map == MAP_FAILED) {
        return false;
    }
    bool same = HasFill(static_cast<uint8_t*>(map) + offset, len, seed);
    ::munmap(map, offset + len);
    return same;
}

std::string SoundMapping(const BufferRef& buffer, uint64_t offset)
{
    if (buffer == nullptr) {
        return "";
    }
    if (buffer->GetApva() == nullptr) {
        return "a buffer asked with CPU usage came back without a CPU address";
    }
    Fill(buffer->GetApva(), buffer->GetSize(), 0x5A);
    return DescriptorShows(buffer, offset, 0x5A) ? "" : "its CPU address and its descriptor show other bytes";
}

Outcome Made(const BufferRef& buffer)
{
    return buffer != nullptr ? Outcome::kDone : Outcome::kRefused;
}

Outcome Status(int32_t status)
{
    return status == 0 ? Outcome::kDone : Outcome::kRefused;
}

// ---- the steps -------------------------------------------------------------

Outcome Alloc1080p(Life& life)
{
    life.buffer = CameraBufferOperator::AllocCamBuffer(1920, 1080, FORMAT_NV21, kCpu, "fault-1080p");
    return Made(life.buffer);
}

Outcome Alloc4k(Life& life)
{
    life.buffer = CameraBufferOperator::AllocCamBuffer(3840, 2160, FORMAT_NV21, kCpu, "fault-4k");  // above 5 MiB
    return Made(life.buffer);
}

Outcome AllocCma(Life& life)
{
    life.buffer = CameraBufferOperator::AllocCamBuffer(1920, 1080, FORMAT_NV21, kContiguous, "fault-cma");
    return Made(life.buffer);
}

Outcome AllocParent(Life& life)
{
    life.parent = CameraBufferOperator::AllocCamBuffer(1920, 1080, FORMAT_NV21, kCpu, "fault-parent");
    return Made(life.parent);
}

// Nothing written here: on the CMA heap the first touch is a step of its own.
std::string CheckOwn(Life& life)
{
    if (life.buffer == nullptr) {
        return "";
    }
    if (life.buffer->GetApva() == nullptr) {
        return "a buffer asked with CPU usage came back without a CPU address";
    }
    off_t end = ::lseek(life.buffer->GetSharedFd(), 0, SEEK_END);
    return end == static_cast<off_t>(life.buffer->GetSize()) ? "" : "its descriptor is not one DMA-buf of its size";
}

// Every page written once: the first touch of each page is the kernel's.
Outcome Touch(Life& life)
{
    if (life.buffer == nullptr) {
        return Outcome::kSkipped;
    }
    Fill(life.buffer->GetApva(), life.buffer->GetSize(), 0x3C);
    return Outcome::kDone;
}

std::string CheckTouched(Life& life)
{
    if (life.buffer == nullptr) {
        return "";
    }
    return DescriptorShows(life.buffer, 0, 0x3C) ? "" : "bytes written on first touch are not the buffer's";
}

template <int32_t (HalCamera::ICameraBuffer::*Maintain)() const>
Outcome Whole(Life& life)
{
    return life.buffer == nullptr ? Outcome::kSkipped : Status(((*life.buffer).*Maintain)());
}

template <int32_t (HalCamera::ICameraBuffer::*Maintain)(uint64_t, uint64_t) const>
Outcome Ranged(Life& life)
{
    // An unaligned start inside the first planes, well below the kernel's 5 MiB.
    return life.buffer == nullptr ? Outcome::kSkipped : Status(((*life.buffer).*Maintain)(100, 2 * kMiB));
}

std::string CheckKept(Life& life)
{
    if (life.buffer == nullptr) {
        return "";
    }
    return DescriptorShows(life.buffer, 0, 0x3C) ? "" : "cache maintenance changed the bytes";
}

Outcome Release(Life& life)
{
    if (life.buffer == nullptr) {
        return Outcome::kSkipped;
    }
    life.buffer.reset();
    return Outcome::kDone;
}

Outcome Split(Life& life)
{
    if (life.parent == nullptr) {
        return Outcome::kSkipped;
    }
    uint64_t luma = life.parent->GetUOffset();
    HalCamera::InputBufInfo chroma{1920, 540, FORMAT_NV21, kCpu, life.parent->GetStride(), luma,
                                   life.parent->GetSize() - luma, 0};
    life.buffer = CameraBufferOperator::SplitCamBuffer(life.parent, chroma, "fault-split");
    return Made(life.buffer);
}

std::string CheckSplit(Life& life)
{
    if (life.buffer == nullptr) {
        return "";
    }
    if (static_cast<uint8_t*>(life.buffer->GetApva()) !=
        static_cast<uint8_t*>(life.parent->GetApva()) + life.parent->GetUOffset()) {
        return "the split's CPU address is not inside its parent's";
    }
    return SoundMapping(life.buffer, life.parent->GetUOffset());
}

Outcome Clone(Life& life)
{
    if (life.parent == nullptr) {
        return Outcome::kSkipped;
    }
    life.buffer = CameraBufferOperator::CloneCamBuffer(life.parent, "fault-clone");
    return Made(life.buffer);
}

std::string CheckClone(Life& life)
{
    if (life.buffer == nullptr) {
        return "";
    }
    return life.buffer->GetApva() == life.parent->GetApva() ? SoundMapping(life.buffer, 0)
                                                             : "the clone does not share its source's CPU address";
}

Outcome BareDmaBuf(Life& life)
{
    int heap = ::open(KernelLane::kUpstreamSystemHeap, O_RDONLY | O_CLOEXEC);
    life.callerFd = heap < 0 ? -1 : KernelLane::BareAllocate(heap, kImportSize);
    if (heap >= 0) {
        ::close(heap);
    }
    return life.callerFd >= 0 ? Outcome::kDone : Outcome::kRefused;
}

Outcome SealedMemfd(Life& life)
{
    life.memfd = ::memfd_create("fault-udmabuf", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    bool ok = life.memfd >= 0 && ::ftruncate(life.memfd, kUdmabufSize) == 0 &&
              ::fcntl(life.memfd, F_ADD_SEALS, F_SEAL_SHRINK) == 0;  // udmabuf takes only memfds that cannot shrink
    return ok ? Outcome::kDone : Outcome::kRefused;
}

Outcome CreateUdmabuf(Life& life)
{
    int device = ::open("/dev/udmabuf", O_RDWR | O_CLOEXEC);
    if (device < 0) {
        return Outcome::kRefused;
    }
    udmabuf_create create{};
    create.memfd = static_cast<uint32_t>(life.memfd);
    create.flags = UDMABUF_FLAGS_CLOEXEC;
    create.size = kUdmabufSize;
    life.callerFd = ::ioctl(device, UDMABUF_CREATE, &create);
    ::close(device);
    return life.callerFd >= 0 ? Outcome::kDone : Outcome::kRefused;
}

// The udmabuf's pages are the memfd's.
std::string CheckUdmabuf(Life& life)
{
    if (life.callerFd < 0) {
        return "";
    }
    void* map = ::mmap(nullptr, kUdmabufSize, PROT_READ | PROT_WRITE, MAP_SHARED, life.callerFd, 0);
    if (map == MAP_FAILED) {
        return "the udmabuf it made cannot be mapped";
    }
    Fill(map, kUdmabufSize, 0x21);
    ::munmap(map, kUdmabufSize);
    map = ::mmap(nullptr, kUdmabufSize, PROT_READ, MAP_SHARED, life.memfd, 0);
    bool same = map != MAP_FAILED && HasFill(map, kUdmabufSize, 0x21);
    if (map != MAP_FAILED) {
        ::munmap(map, kUdmabufSize);
    }
    return same ? "" : "the udmabuf's bytes are not the memfd's";
}

template <uint64_t kSize>
Outcome Import(Life& life)
{
    if (life.callerFd < 0) {
        return Outcome::kSkipped;
    }
    life.buffer = CameraBufferOperator::AllocCamBufferByFd(life.callerFd, kSize, "fault-import");
    return Made(life.buffer);
}

std::string CheckImport(Life& life)
{
    if (life.buffer == nullptr) {
        return "";
    }
    if (::fcntl(life.callerFd, F_GETFD) < 0) {
        return "the caller's descriptor was closed by the import";
    }
    return SoundMapping(life.buffer, 0);
}

Outcome Convert(Life& life)
{
    if (life.parent == nullptr) {
        return Outcome::kSkipped;
    }
    life.handle = HalCamera::CameraHandleAdapter::ConvertHandleFromHalBuffer(life.parent, "fault-handle");
    return life.handle != nullptr ? Outcome::kDone : Outcome::kRefused;
}

std::string CheckHandle(Life& life)
{
    if (life.handle == nullptr) {
        return "";
    }
    bool names = life.handle->fd == life.parent->GetSharedFd() &&
                 life.handle->reserve[0] == life.parent->GetShareAttrFd() &&
                 life.handle->size == static_cast<int32_t>(life.parent->GetSize());
    if (names) {
        return "";
    }
    char text[160];
    std::snprintf(text, sizeof(text), "the handle names descriptor %d, attribute %d, size %d; the buffer %d, %d, %llu",
                  life.handle->fd, life.handle->reserve[0], life.handle->size, life.parent->GetSharedFd(),
                  life.parent->GetShareAttrFd(), static_cast<unsigned long long>(life.parent->GetSize()));
    return text;
}

Outcome ReleaseParent(Life& life)
{
    if (life.parent == nullptr) {
        return Outcome::kSkipped;
    }
    life.handle = nullptr;  // the handle goes with its buffer
    life.parent.reset();
    return Outcome::kDone;
}

const std::vector<LifeKind>& Lives()
{
    using HalCamera::ICameraBuffer;
    constexpr Caller L = Caller::kLibrary;
    constexpr Caller H = Caller::kHere;
    static const std::vector<LifeKind> lives = {
        {"own-1080p",
         {{"alloc", Alloc1080p, CheckOwn, L, 1},
          {"touch", Touch, CheckTouched, H, 1},
          {"clean", Whole<&ICameraBuffer::CacheClean>, CheckKept, L, 1},
          {"invalidate", Whole<&ICameraBuffer::CacheInvalidate>, CheckKept, L, 1},
          {"clean-range", Ranged<&ICameraBuffer::CacheCleanLocal>, CheckKept, L, 1},
          {"invalidate-range", Ranged<&ICameraBuffer::CacheInvalidateLocal>, CheckKept, L, 1},
          {"release", Release, nullptr, L, 1}},
         false, false},
        // From 5 MiB on whole-buffer maintenance is the kernel's DMA-buf sync.
        {"own-4k",
         {{"alloc", Alloc4k, CheckOwn, L, 1},
          {"clean", Whole<&ICameraBuffer::CacheClean>, nullptr, L, 1},
          {"invalidate", Whole<&ICameraBuffer::CacheInvalidate>, nullptr, L, 1},
          {"release", Release, nullptr, L, 1}},
         false, false},
        {"split",
         {{"parent", AllocParent, nullptr, L, 1},
          {"split", Split, CheckSplit, L, 1},
          {"clean", Whole<&ICameraBuffer::CacheClean>, nullptr, L, 1},
          {"release", Release, nullptr, L, 1},
          {"release-parent", ReleaseParent, nullptr, L, 1}},
         true, false},
        {"clone",
         {{"parent", AllocParent, nullptr, L, 1},
          {"clone", Clone, CheckClone, L, 1},
          {"release", Release, nullptr, L, 1},
          {"release-parent", ReleaseParent, nullptr, L, 1}},
         true, false},
        {"import-fd",
         {{"caller", BareDmaBuf, nullptr, H, 1},
          {"import", Import<kImportSize>, CheckImport, L, 1},
          {"release", Release, nullptr, L, 1}},
         true, false},
        // udmabuf_create leaks the pages it pinned on a failure past its
        // first folios: sampled, and with a small memfd.
        {"udmabuf",
         {{"memfd", SealedMemfd, nullptr, H, 1},
          {"create", CreateUdmabuf, CheckUdmabuf, H, 50},
          {"import", Import<kUdmabufSize>, CheckImport, L, 1},
          {"release", Release, nullptr, L, 1}},
         true, false},
        {"handle",
         {{"parent", AllocParent, nullptr, L, 1},
          {"convert", Convert, CheckHandle, L, 1},
          {"release", ReleaseParent, nullptr, L, 1}},
         true, false},
        {"cma",
         {{"alloc", AllocCma, CheckOwn, L, 1},
          {"touch", Touch, CheckTouched, H, 1},
          {"clean", Whole<&ICameraBuffer::CacheClean>, CheckKept, L, 1},
          {"release", Release, nullptr, L, 1}},
         false, true},
    };
    return lives;
}

// ---- what the process and the kernel hold ----------------------------------

// Mappings of DMA-bufs and memfds, by address range and name.
std::set<std::string> Mappings()
{
    std::set<std::string> maps;
    std::ifstream in("/proc/self/maps");
    std::string line;
    while (std::getline(in, line)) {
        if (line.find("/dmabuf:") != std::string::npos || line.find("/memfd:") != std::string::npos) {
            maps.insert(line.substr(0, line.find(' ')) + line.substr(line.rfind(' ')));
        }
    }
    return maps;
}

// Pages pinned for DMA and not yet unpinned, the per-cpu counts folded first.
long PinnedPages()
{
    std::ofstream("/proc/sys/vm/stat_refresh") << "1\n";
    std::ifstream in("/proc/vmstat");
    std::string name;
    long value = 0;
    long acquired = -1;
    long released = -1;
    while (in >> name >> value) {
        if (name == "nr_foll_pin_acquired") {
            acquired = value;
        } else if (name == "nr_foll_pin_released") {
            released = value;
        }
    }
    // -1 when the kernel does not count them: 0 - 0 would hide every leak.
    return acquired < 0 || released < 0 ? -1 : acquired - released;
}

// How many MiB the CMA heap gives before it refuses: a leaked page anywhere
// takes its aligned MiB out. -1 without the heap.
long CmaCapacityMiB()
{
    int heap = ::open(kCmaHeap, O_RDONLY | O_CLOEXEC);
    if (heap < 0) {
        return -1;
    }
    std::vector<int> taken;
    for (int fd; taken.size() < 256 && (fd = KernelLane::BareAllocate(heap, kMiB)) >= 0;) {
        taken.push_back(fd);
    }
    for (int fd : taken) {
        ::close(fd);
    }
    ::close(heap);
    return static_cast<long>(taken.size());
}

struct Holdings {
    std::set<std::string> fds;
    std::set<std::string> maps;
    size_t records = 0;
    long dmaBufs = 0;
    long pinned = 0;

    static Holdings Now()
    {
        return {KernelLane::Descriptors(), Mappings(), HalCamera::CameraBufferMonitorApi::GetLiveRecords().Total(),
                KernelLane::LiveDmaBufs(), PinnedPages()};
    }
};

std::vector<std::string> Added(const std::set<std::string>& before, const std::set<std::string>& after)
{
    std::vector<std::string> added;
    for (const std::string& item : after) {
        if (before.count(item) == 0) {
            added.push_back(item);
        }
    }
    return added;
}

// ---- one step's sweep, in a child ------------------------------------------

// The calling thread's fail-nth file: N arms the Nth allocation, 0 disarms.
class FailNth {
public:
    FailNth() : m_fd(::open("/proc/thread-self/fail-nth", O_RDWR | O_CLOEXEC)) {}
    ~FailNth()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    FailNth(const FailNth&) = delete;
    FailNth& operator=(const FailNth&) = delete;
    bool Usable() const { return m_fd >= 0; }
    void Arm(unsigned n) const
    {
        std::string text = std::to_string(n);
        (void)!::write(m_fd, text.c_str(), text.size());
    }
    // What is left of the count; 0 when the failure was injected. Disarms.
    unsigned Disarm() const
    {
        char text[16] = {};
        (void)!::pread(m_fd, text, sizeof(text) - 1, 0);
        (void)!::write(m_fd, "0", 1);
        return static_cast<unsigned>(std::strtoul(text, nullptr, 10));
    }

private:
    int m_fd;
};

struct Tally {
    unsigned injected = 0;
    unsigned left = 0;
    unsigned kept = 0;
    unsigned wrong = 0;
    unsigned last = 0;
};

unsigned NextN(unsigned n, unsigned stride)
{
    return (stride == 1 || n < kDense) ? n + 1 : n + stride;
}

using Sites = std::set<std::string>;

// Where each error line was logged: its "Function<line>".
Sites ErrorSites(const HiLogHost::LogCapture& log)
{
    Sites sites;
    for (const HiLogHost::CapturedLine& line : log.Lines()) {
        size_t open = line.text.find('<');
        size_t close = line.text.find('>', open);
        if (line.level >= LOG_ERROR && close != std::string::npos) {
            size_t space = line.text.rfind(' ', open);
            size_t start = space == std::string::npos ? 0 : space + 1;
            sites.insert(line.text.substr(start, close + 1 - start));
        }
    }
    return sites;
}

struct Sweep {
    const LifeKind& kind;
    size_t at;
    std::string name;
    FailNth failNth;
    Sites ambient;  // where the armed step logs errors with nothing injected (no configuration file)
    Tally tally;
};

// Runs the life with step `at` armed at N; true when the failure was injected.
bool Try(Sweep& sweep, unsigned n)
{
    const char* name = sweep.name.c_str();
    Holdings before = Holdings::Now();
    std::vector<std::string> wrong;
    bool injected = false;
    {
        Life life;
        for (size_t i = 0; i < sweep.kind.steps.size(); ++i) {
            const Step& step = sweep.kind.steps[i];
            HiLogHost::LogCapture log;
            Outcome outcome;
            if (i == sweep.at) {
                sweep.failNth.Arm(n);
                outcome = step.act(life);
                injected = sweep.failNth.Disarm() == 0;
                Sites sites = ErrorSites(log);
                bool ownLine = std::any_of(sites.begin(), sites.end(),
                                           [&sweep](const std::string& site) { return sweep.ambient.count(site) == 0; });
                if (outcome == Outcome::kRefused && step.caller == Caller::kLibrary && !ownLine) {
                    wrong.push_back(std::string("step ") + step.name + " was refused without an error line of its own");
                }
            } else {
                outcome = step.act(life);
                if (outcome == Outcome::kRefused) {
                    wrong.push_back(std::string("step ") + step.name + " was refused with nothing injected");
                }
            }
            std::string problem = step.check != nullptr ? step.check(life) : "";
            if (!problem.empty()) {
                wrong.push_back(std::string("step ") + step.name + ": " + problem);
            }
        }
    }
    Holdings after = Holdings::Now();
    std::vector<std::string> left;
    for (const std::string& fd : Added(before.fds, after.fds)) {
        left.push_back("descriptor " + fd);
    }
    for (const std::string& map : Added(before.maps, after.maps)) {
        left.push_back("mapping " + map);
    }
    if (after.records != before.records) {
        left.push_back("monitor records " + std::to_string(before.records) + " -> " + std::to_string(after.records));
    }
    for (const std::string& item : left) {
        std::printf("@@fault left %s N=%u %s\n", name, n, item.c_str());
    }
    // Buffers the library's leftovers do not explain are the kernel's.
    bool keptBuffers = left.empty() && after.dmaBufs != before.dmaBufs;
    if (keptBuffers) {
        std::printf("@@fault kept %s N=%u dma-bufs %ld\n", name, n, after.dmaBufs - before.dmaBufs);
    }
    if (after.pinned != before.pinned) {
        std::printf("@@fault kept %s N=%u pinned-pages %ld\n", name, n, after.pinned - before.pinned);
    }
    for (const std::string& item : wrong) {
        std::printf("@@fault wrong %s N=%u %s\n", name, n, item.c_str());
    }
    sweep.tally.injected += injected ? 1 : 0;
    sweep.tally.left += left.empty() ? 0 : 1;
    sweep.tally.kept += keptBuffers || after.pinned != before.pinned ? 1 : 0;
    sweep.tally.wrong += wrong.empty() ? 0 : 1;
    std::fflush(stdout);
    return injected;
}

// The life once with nothing injected, so that what the library keeps for
// the process (heap nodes, the attribute region) and the heap and stack
// pages this process touches are there before any count, and the error
// lines the armed step logs anyway are known.
bool WarmUp(Sweep& sweep)
{
    Life life;
    for (size_t i = 0; i < sweep.kind.steps.size(); ++i) {
        const Step& step = sweep.kind.steps[i];
        HiLogHost::LogCapture log;
        if (step.act(life) == Outcome::kRefused) {
            std::printf("@@fault absent %s/%s refused with nothing injected\n", sweep.kind.name, step.name);
            return false;
        }
        if (i == sweep.at) {
            sweep.ambient = ErrorSites(log);
        }
    }
    return true;
}

// One step's sweep, in a process of its own (so that no page is shared
// with a parent: a copy-on-write fault would count as the step's); writes
// each N to `progress` before trying it. 0 when the sweep ended.
int SweepStep(const LifeKind& kind, size_t at, int progress)
{
    Sweep sweep{kind, at, std::string(kind.name) + "/" + kind.steps[at].name, FailNth(), {}, {}};
    const char* name = sweep.name.c_str();
    if (!sweep.failNth.Usable()) {
        std::printf("@@fault absent %s this kernel has no fail-nth\n", name);
        return 1;
    }
    // A count that cannot be read compares equal with itself at every N.
    if (KernelLane::LiveDmaBufs() < 0 || PinnedPages() < 0) {
        std::printf("@@fault absent %s the kernel counts no live DMA-bufs or pinned pages\n", name);
        return 1;
    }
    // The C library's heap neither shrinks nor grows by little inside a step.
    ::mallopt(M_TRIM_THRESHOLD, 64 * kMiB);
    ::mallopt(M_TOP_PAD, 4 * kMiB);
    ::mallopt(M_MMAP_THRESHOLD, 1 * kMiB);
    if (!WarmUp(sweep)) {
        return 1;
    }
    long capacity = kind.cma ? CmaCapacityMiB() : 0;
    unsigned n = 1;
    for (; n <= kMaxN; n = NextN(n, kind.steps[at].stride)) {
        (void)!::write(progress, &n, sizeof(n));
        sweep.tally.last = n;
        if (!Try(sweep, n)) {
            break;
        }
    }
    long lost = kind.cma ? capacity - CmaCapacityMiB() : 0;
    if (lost != 0) {
        std::printf("@@fault kept %s N=all cma-mib %ld\n", name, lost);
        ++sweep.tally.kept;
    }
    const Tally& tally = sweep.tally;
    std::printf("@@fault step %s injected=%u left=%u kept=%u wrong=%u last=%u stride=%u%s\n", name, tally.injected,
                tally.left, tally.kept, tally.wrong, tally.last, kind.steps[at].stride, n > kMaxN ? " unended" : "");
    std::fflush(stdout);
    return n > kMaxN ? 1 : 0;
}

// Runs `program --step LIFE STEP FD` and names the N a crash or a hang
// stopped it at; false when it did not end cleanly.
bool RunStep(const char* program, const LifeKind& kind, size_t at)
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        return false;
    }
    std::fflush(stdout);
    pid_t child = ::fork();
    if (child == 0) {
        int progress = ::dup(pipeFds[1]);  // without close-on-exec
        std::string fd = std::to_string(progress);
        ::alarm(kChildSeconds);
        ::execl(program, program, "--step", kind.name, kind.steps[at].name, fd.c_str(), static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    ::close(pipeFds[1]);
    unsigned n = 0;
    for (unsigned read; ::read(pipeFds[0], &read, sizeof(read)) == static_cast<ssize_t>(sizeof(read));) {
        n = read;
    }
    ::close(pipeFds[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) {
        std::printf("@@fault crash %s/%s N=0 no child\n", kind.name, kind.steps[at].name);
        return false;
    }
    if (WIFSIGNALED(status)) {
        std::printf("@@fault crash %s/%s N=%u signal %d (%s)\n", kind.name, kind.steps[at].name, n, WTERMSIG(status),
                    strsignal(WTERMSIG(status)));
        return false;
    }
    return WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::strcmp(argv[1], "--step") == 0) {
        for (const LifeKind& kind : Lives()) {
            for (size_t at = kind.setup ? 1 : 0; at < kind.steps.size(); ++at) {
                if (std::strcmp(kind.name, argv[2]) == 0 && std::strcmp(kind.steps[at].name, argv[3]) == 0) {
                    return SweepStep(kind, at, std::atoi(argv[4]));
                }
            }
        }
        return 2;
    }
    auto started = std::chrono::steady_clock::now();
    int bad = 0;
    for (const LifeKind& kind : Lives()) {
        for (size_t at = kind.setup ? 1 : 0; at < kind.steps.size(); ++at) {
            bad |= RunStep("/proc/self/exe", kind, at) ? 0 : 1;
        }
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("@@fault done in %.1f s\n", seconds);
    return bad;
}
