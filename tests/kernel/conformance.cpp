// One table of heap and DMA-buf requests, answered by whatever stands behind
// the library's seam: with --sim the device simulator, without it the kernel.
// Prints one "rule<TAB>answer" line per rule; the lane runs it on both sides
// and compares the answers rule by rule. With --cma it asks a bounded heap
// instead: the kernel's CMA heap, whose node the guest names misc_heap (the
// heap of contiguous buffers), and on the simulator that heap limited to as
// many bytes.
#include <fcntl.h>
#include <linux/dma-buf.h>
#include <linux/dma-heap.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "devsim/simulator.h"
#include "log/osa.h"
#include "seam_descriptor.h"

namespace {

using HalCamera::Os::Osa;

// The unit in which the tables state lengths and offsets. Rules that sit on a page edge, such as
// one byte past a page or a mapping one page too long, only probe that edge while the real page
// size is also 4096.
constexpr uint64_t kPage = 4096;
// Default descriptor flags for a new buffer. The heap node itself is opened read-only in main.
constexpr uint32_t kRdwr = O_RDWR | O_CLOEXEC;
const char* const kHeapPath = "/dev/dma_heap/system_heap";
// A bare heap name, unlike kHeapPath: it is the key for SetHeapCapacity and becomes a path through
// HeapNodePath.
const char* const kBoundedHeap = "misc_heap";
// The kernel's CMA area: CONFIG_CMA_SIZE_MBYTES of scripts/kernel/arm64.config.
constexpr uint64_t kCmaBytes = 64ULL << 20;

// Gives the symbol, so errno 22 prints as EINVAL and does not depend on locale or message wording.
// A number the C library has no name for is printed in decimal.
std::string ErrName(int err)
{
    const char* name = ::strerrorname_np(err);
    return name != nullptr ? name : std::to_string(err);
}

using CambufTest::Allocate;
using CambufTest::Fd;
using CambufTest::Outcome;

std::string FileType(mode_t mode)
{
    switch (mode & S_IFMT) {
        // No type bits at all gets its own word, separate from "other", because files without a
        // named inode can report such a mode.
        case 0:
            return "none";
        case S_IFCHR:
            return "chr";
        case S_IFREG:
            return "reg";
        default:
            return "other";
    }
}

// What the request answered: "ok ..." or the errno's name.
std::string Answer(int result, const std::string& detail = "")
{
    // errno is read here and not passed in, so nothing that can change it may run between the
    // system call and this function.
    if (result < 0) {
        return ErrName(errno);
    }
    // A positive result is not shown; callers that care about the value pass it as detail or
    // format it themselves, as SeekAnswer does.
    return detail.empty() ? "ok" : "ok " + detail;
}

// Reports the length the buffer really got, by seeking to its end, not the length that was asked
// for. A request for 4097 bytes that is rounded up to whole pages therefore reads "ok len=8192". A
// failing seek would show as len=-1.
std::string AllocAnswer(Outcome& a)
{
    if (a.err != 0) {
        return ErrName(a.err);
    }
    return "ok len=" + std::to_string(Osa::Lseek(a.fd.Get(), 0, SEEK_END));
}

// Tells only whether the mapping is accepted: the memory is never touched, so a fault on access
// would not show up in the answer.
std::string MmapAnswer(int fd, size_t length, off_t offset, int prot, int share = MAP_SHARED)
{
    void* map = Osa::Mmap(nullptr, length, prot, share, fd, offset);
    if (map == MAP_FAILED) {
        return ErrName(errno);
    }
    Osa::Munmap(map, length);
    return "ok";
}

// Passes arg through unchecked, null included, since several rules ask precisely what a missing
// record is answered with.
std::string Ioctl(int fd, unsigned long request, void* arg)
{
    return Answer(Osa::Ioctl(fd, request, arg));
}

std::string SyncAnswer(int fd, uint64_t flags)
{
    dma_buf_sync sync{flags};
    return Ioctl(fd, DMA_BUF_IOCTL_SYNC, &sync);
}

// On success the resulting position is part of the answer, so a seek to the end of three pages
// reads "ok 12288".
std::string SeekAnswer(int fd, off_t offset, int whence)
{
    off_t result = Osa::Lseek(fd, offset, whence);
    return result < 0 ? ErrName(errno) : "ok " + std::to_string(result);
}

// The keys /proc/self/fdinfo shows beyond those of every open file.
std::string FdinfoKeys(int fd)
{
    // Only the keys are compared, in the order they are printed, because values such as counts may
    // differ between runs. If the file cannot be opened the loop does not run and the answer is
    // "none".
    std::ifstream in("/proc/self/fdinfo/" + std::to_string(fd));
    std::string line;
    std::string keys;
    while (std::getline(in, line)) {
        // The text before the first colon, so "pos: 0" gives "pos". A line without a colon is
        // taken whole.
        std::string key = line.substr(0, line.find(':'));
        if (key == "pos" || key == "flags" || key == "mnt_id" || key == "ino") {
            continue;
        }
        keys += (keys.empty() ? "" : ",") + key;
    }
    return keys.empty() ? "none" : keys;
}

std::string Link(int fd)
{
    char target[256] = {};
    // readlink adds no terminator, so the string below is built from the returned count. A target
    // longer than 255 bytes is cut off.
    ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof(target) - 1);
    return n < 0 ? ErrName(errno) : std::string(target, static_cast<size_t>(n));
}

std::string Fstat(int fd)
{
    struct stat st {};
    if (Osa::Fstat(fd, &st) != 0) {
        return ErrName(errno);
    }
    char mode[16];
    // Permission bits in octal, with the type bits removed because FileType reports them in words:
    // 0100600 gives "type=reg perm=600".
    std::snprintf(mode, sizeof(mode), "%o", static_cast<unsigned>(st.st_mode & ~S_IFMT));
    return "type=" + FileType(st.st_mode) + " perm=" + mode + " size=" + std::to_string(st.st_size);
}

std::string Getfl(int fd)
{
    char text[16];
    // Octal, like the O_ constants in the headers. A failing call gives -1, which prints as
    // 37777777777 and still fits the array.
    std::snprintf(text, sizeof(text), "%o", static_cast<unsigned>(::fcntl(fd, F_GETFL)));
    return text;
}

std::string Getfd(int fd)
{
    // 1 when the descriptor closes on exec, 0 when it does not, -1 when the call fails.
    return std::to_string(::fcntl(fd, F_GETFD));
}

// Probes each number with F_GETFD instead of listing /proc/self/fd, since reading that directory
// would itself open a descriptor. Numbers from 1024 up are not seen.
std::vector<int> OpenDescriptors()
{
    std::vector<int> fds;
    for (int fd = 0; fd < 1024; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0) {
            fds.push_back(fd);
        }
    }
    return fds;
}

// Asks for a writable copy-on-write mapping. The page count matters: Linux refuses to fill such a
// mapping piecemeal with remap_pfn_range, so a buffer mapped page by page can accept one page and
// refuse two.
std::function<std::string(int)> PrivateMapping(uint64_t pages)
{
    return [pages](int fd) { return MmapAnswer(fd, pages * kPage, 0, PROT_READ | PROT_WRITE, MAP_PRIVATE); };
}

// The name is the first output column and the key for comparing the two sides, so it must be
// unique in its table and hold no tab. ask always receives the heap's descriptor, even in rules
// about a buffer.
struct Rule {
    const char* name;
    std::function<std::string(int heap)> ask;
};

// One buffer of len bytes, then ask(buffer).
std::function<std::string(int)> OnBuffer(std::function<std::string(int)> ask, uint64_t len = kPage,
                                         uint32_t fdFlags = kRdwr)
{
    // Captures by value, because the returned function outlives this call's parameters.
    return [ask, len, fdFlags](int heap) {
        Outcome a = Allocate(heap, len, 0, fdFlags, 0);
        // The "alloc " prefix keeps a failed setup apart from a refusal of the request under test.
        // The buffer is only lent to ask and stays open until it returns.
        return a.err != 0 ? "alloc " + ErrName(a.err) : ask(a.fd.Get());
    };
}

std::function<std::string(int)> Alloc(uint64_t len, uint32_t fdFlags = kRdwr, uint64_t heapFlags = 0,
                                      uint32_t fdField = 0)
{
    // No length is checked here, so odd values reach the heap as given. UINT64_MAX - 10, for
    // example, passes the top of 64 bits when rounded up to a page and wraps to 0.
    return [=](int heap) {
        // Allocate takes the fd field before the two flag words, while this function takes it last
        // so that most rules can omit it.
        Outcome a = Allocate(heap, len, fdField, fdFlags, heapFlags);
        return AllocAnswer(a);
    };
}

std::string Named(int fd, const std::string& name, const std::function<std::string(int)>& then)
{
    // The result is not looked at: a refused name shows only in what then reports. The name rules
    // ask for the result itself.
    Osa::Ioctl(fd, DMA_BUF_SET_NAME, name.c_str());
    return then(fd);
}

// Built on the first call and kept for the whole run. Rules run in table order on one shared heap
// descriptor, so each must leave that descriptor and the heap as it found them.
const std::vector<Rule>& Rules()
{
    static const std::vector<Rule> rules = {
        // the heap node
        {"node.fstat", [](int heap) { return Fstat(heap); }},
        {"node.getfl", [](int heap) { return Getfl(heap); }},
        {"node.getfd", [](int heap) { return Getfd(heap); }},
        {"node.mmap", [](int heap) { return MmapAnswer(heap, kPage, 0, PROT_READ); }},
        {"node.unknown-request",
         [](int heap) {
             // The magic, direction and record type match a real allocation request and only the
             // number differs, so the answer depends on the number alone.
             dma_heap_allocation_data data{};
             return Ioctl(heap, _IOWR(DMA_HEAP_IOC_MAGIC, 1, dma_heap_allocation_data), &data);
         }},
        {"node.alloc-without-record", [](int heap) { return Ioctl(heap, DMA_HEAP_IOCTL_ALLOC, nullptr); }},
        // allocation
        {"alloc.one-byte", Alloc(1)},
        {"alloc.page", Alloc(kPage)},
        {"alloc.page-plus-one", Alloc(kPage + 1)},
        {"alloc.zero", Alloc(0)},
        {"alloc.wraps-when-rounded", Alloc(UINT64_MAX - 10)},
        {"alloc.read-only", Alloc(3 * kPage, O_RDONLY | O_CLOEXEC)},
        {"alloc.write-only", Alloc(kPage, O_WRONLY | O_CLOEXEC)},
        {"alloc.without-cloexec", Alloc(kPage, O_RDWR)},
        {"alloc.fd-field-set", Alloc(kPage, kRdwr, 0, 7)},
        {"alloc.nonblock", Alloc(kPage, kRdwr | O_NONBLOCK)},
        {"alloc.append", Alloc(kPage, O_RDWR | O_APPEND)},
        {"alloc.flag-read-often", Alloc(kPage, kRdwr, 0x1)},
        {"alloc.flag-secure", Alloc(kPage, kRdwr, 0x8)},
        {"alloc.flag-camera-cma", Alloc(kPage, kRdwr, 0x10)},
        {"alloc.flag-cache-partition", Alloc(kPage, kRdwr, 0xB000)},
        {"alloc.flag-cache-resident", Alloc(kPage, kRdwr, 0x100000)},
        {"alloc.flag-undefined", Alloc(kPage, kRdwr, 0x2)},
        {"alloc.flag-high", Alloc(kPage, kRdwr, 1ULL << 40)},
        {"alloc.above-5MiB", Alloc(6 << 20)},
        // the buffer as a file
        {"buffer.fstat", OnBuffer(Fstat, 2 * kPage)},
        {"buffer.getfl", OnBuffer(Getfl)},
        {"buffer.getfl-read-only", OnBuffer(Getfl, kPage, O_RDONLY | O_CLOEXEC)},
        {"buffer.getfd-cloexec", OnBuffer(Getfd)},
        {"buffer.fdinfo-keys", OnBuffer(FdinfoKeys)},
        {"buffer.fdinfo-keys-named",
         OnBuffer([](int fd) { return Named(fd, "frame", FdinfoKeys); })},
        {"buffer.link", OnBuffer(Link)},
        {"buffer.link-named", OnBuffer([](int fd) { return Named(fd, "frame", Link); })},
        {"buffer.ftruncate", OnBuffer([](int fd) { return Answer(::ftruncate(fd, 2 * kPage)); })},
        {"buffer.dup-length", OnBuffer([](int fd) {
             // The duplicate shares the open file with fd, including its position, but needs its
             // own close, which Fd takes care of.
             Fd copy(Osa::Dup(fd));
             return SeekAnswer(copy.Get(), 0, SEEK_END);
         })},
        // mapping
        {"mmap.whole", OnBuffer([](int fd) { return MmapAnswer(fd, 4 * kPage, 0, PROT_READ | PROT_WRITE); }, 4 * kPage)},
        {"mmap.partial-last-page",
         OnBuffer([](int fd) { return MmapAnswer(fd, 4 * kPage - 100, 0, PROT_READ); }, 4 * kPage)},
        {"mmap.tail-at-offset", OnBuffer([](int fd) { return MmapAnswer(fd, kPage, 3 * kPage, PROT_READ); }, 4 * kPage)},
        {"mmap.page-beyond", OnBuffer([](int fd) { return MmapAnswer(fd, 5 * kPage, 0, PROT_READ); }, 4 * kPage)},
        {"mmap.offset-at-end", OnBuffer([](int fd) { return MmapAnswer(fd, kPage, 4 * kPage, PROT_READ); }, 4 * kPage)},
        {"mmap.unaligned-offset", OnBuffer([](int fd) { return MmapAnswer(fd, kPage, 100, PROT_READ); }, 4 * kPage)},
        {"mmap.zero-length", OnBuffer([](int fd) { return MmapAnswer(fd, 0, 0, PROT_READ); })},
        {"mmap.write-on-read-only",
         OnBuffer([](int fd) { return MmapAnswer(fd, kPage, 0, PROT_READ | PROT_WRITE); }, kPage, O_RDONLY | O_CLOEXEC)},
        {"mmap.read-on-read-only",
         OnBuffer([](int fd) { return MmapAnswer(fd, kPage, 0, PROT_READ); }, kPage, O_RDONLY | O_CLOEXEC)},
        {"mmap.private-one-page", OnBuffer(PrivateMapping(1), 4 * kPage)},
        {"mmap.private-two-pages", OnBuffer(PrivateMapping(2), 4 * kPage)},
        // cache synchronisation
        {"sync.read-start", OnBuffer([](int fd) { return SyncAnswer(fd, DMA_BUF_SYNC_READ | DMA_BUF_SYNC_START); })},
        {"sync.write-end", OnBuffer([](int fd) { return SyncAnswer(fd, DMA_BUF_SYNC_WRITE | DMA_BUF_SYNC_END); })},
        {"sync.rw-start", OnBuffer([](int fd) { return SyncAnswer(fd, DMA_BUF_SYNC_RW); })},
        {"sync.no-direction", OnBuffer([](int fd) { return SyncAnswer(fd, 0); })},
        {"sync.end-without-direction", OnBuffer([](int fd) { return SyncAnswer(fd, DMA_BUF_SYNC_END); })},
        {"sync.unknown-bit", OnBuffer([](int fd) { return SyncAnswer(fd, DMA_BUF_SYNC_READ | 0x8); })},
        {"sync.without-record", OnBuffer([](int fd) { return Ioctl(fd, DMA_BUF_IOCTL_SYNC, nullptr); })},
        {"sync.above-5MiB",
         OnBuffer([](int fd) { return SyncAnswer(fd, DMA_BUF_SYNC_WRITE | DMA_BUF_SYNC_END); }, 6 << 20)},
        // naming
        {"name.short", OnBuffer([](int fd) { return Ioctl(fd, DMA_BUF_SET_NAME, const_cast<char*>("frame")); })},
        {"name.31-bytes",
         OnBuffer([](int fd) { return Ioctl(fd, DMA_BUF_SET_NAME, const_cast<char*>(std::string(31, 'n').c_str())); })},
        {"name.32-bytes",
         OnBuffer([](int fd) { return Ioctl(fd, DMA_BUF_SET_NAME, const_cast<char*>(std::string(32, 'n').c_str())); })},
        {"name.32-bit-request",
         OnBuffer([](int fd) { return Ioctl(fd, DMA_BUF_SET_NAME_A, const_cast<char*>("frame")); })},
        {"name.without-name", OnBuffer([](int fd) { return Ioctl(fd, DMA_BUF_SET_NAME, nullptr); })},
        // seeking
        {"seek.end", OnBuffer([](int fd) { return SeekAnswer(fd, 0, SEEK_END); }, 3 * kPage)},
        {"seek.start", OnBuffer([](int fd) { return SeekAnswer(fd, 0, SEEK_SET); })},
        {"seek.into", OnBuffer([](int fd) { return SeekAnswer(fd, 100, SEEK_SET); })},
        {"seek.back-from-end", OnBuffer([](int fd) { return SeekAnswer(fd, -1, SEEK_END); })},
        {"seek.current", OnBuffer([](int fd) { return SeekAnswer(fd, 0, SEEK_CUR); })},
        // requests sent to the wrong object
        {"misdirected.alloc-on-buffer",
         OnBuffer([](int fd) {
             // A well-formed one-page request, so a refusal comes from the object it was sent to
             // and not from its contents.
             dma_heap_allocation_data data{kPage, 0, kRdwr, 0};
             return Ioctl(fd, DMA_HEAP_IOCTL_ALLOC, &data);
         })},
        // The sync record read as a one-page allocation: a buffer is made
        // whose descriptor the caller never learns. It is closed here by
        // finding the one descriptor that appeared.
        {"misdirected.sync-on-heap",
         [](int heap) {
             // Must be taken before the request, or the hidden buffer would count as already open.
             std::vector<int> before = OpenDescriptors();
             // READ | START has the value 1, and it lies where an allocation record keeps its
             // length, so the heap sees a request for one byte. The sync request is declared as
             // input only, so no descriptor is copied back.
             std::string answer = SyncAnswer(heap, DMA_BUF_SYNC_READ | DMA_BUF_SYNC_START);
             for (int fd : OpenDescriptors()) {
                 if (std::find(before.begin(), before.end(), fd) == before.end()) {
                     answer += " hidden-buffer " + Fstat(fd);
                     // No Fd owns this descriptor, so without this close the buffer would stay
                     // allocated until the process ends. Fstat has to come first.
                     Osa::Close(fd);
                 }
             }
             return answer;
         }},
    };
    return rules;
}

// Buffers of len bytes until the heap refuses one (at most limit), then,
// with release, one closed and one more asked for. What the heap held when
// it refused is told against its area, not in bytes: the kernel's own DMA
// pools take a little of a CMA area at boot.
std::function<std::string(int)> FillUntilRefused(uint64_t len, bool release, uint64_t limit = 64)
{
    return [=](int heap) {
        std::vector<Outcome> taken;
        Outcome last;
        // The limit ends the loop on a heap that never refuses: with 8 MiB buffers, after 64 of
        // them or 512 MiB.
        while (taken.size() < limit) {
            last = Allocate(heap, len);
            if (last.err != 0) {
                break;
            }
            // Keeping the buffer in taken holds its memory; dropping it would free the space and
            // the heap might never fill.
            taken.push_back(std::move(last));
        }
        // The bands are coarse on purpose of the comparison: in a 64 MiB area, seven 8 MiB buffers
        // (56 MiB) and eight (64 MiB) both read "past half the area". Exactly half, 32 MiB, still
        // counts as below half.
        uint64_t held = taken.size() * len;
        std::string answer = last.err != 0 ? ErrName(last.err) : "never refused";
        answer += held > kCmaBytes       ? " beyond the area"
                  : held > kCmaBytes / 2 ? " past half the area"
                                         : " below half the area";
        if (release && !taken.empty()) {
            // Closes the newest buffer while the others stay held, so the next request can rely
            // only on the space just given back or on what was left over.
            taken.pop_back();
            Outcome again = Allocate(heap, len);
            answer += ", after a release " + AllocAnswer(again);
        }
        return answer;
    };
}

// Sizes are measured against kCmaBytes, so they fit only a heap of that capacity. Each rule has to
// release its buffers before the next starts, or the fill rules would meet a partly used area.
const std::vector<Rule>& BoundedRules()
{
    static const std::vector<Rule> rules = {
        {"cma.node.fstat", [](int heap) { return Fstat(heap); }},
        {"cma.node.getfd", [](int heap) { return Getfd(heap); }},
        {"cma.alloc.page", Alloc(kPage)},
        {"cma.alloc.above-5MiB", Alloc(6 << 20)},
        {"cma.alloc.zero", Alloc(0)},
        {"cma.alloc.flag-undefined", Alloc(kPage, kRdwr, 0x2)},
        {"cma.alloc.whole-area", Alloc(kCmaBytes)},
        {"cma.alloc.area-plus-page", Alloc(kCmaBytes + kPage)},
        {"cma.alloc.twice-the-area", Alloc(2 * kCmaBytes)},
        {"cma.fill.8MiB", FillUntilRefused(8 << 20, false)},
        {"cma.fill.8MiB-release-one", FillUntilRefused(8 << 20, true)},
        {"cma.fill.16MiB-release-one", FillUntilRefused(16 << 20, true)},
        {"cma.mmap.whole",
         OnBuffer([](int fd) { return MmapAnswer(fd, 4 * kPage, 0, PROT_READ | PROT_WRITE); }, 4 * kPage)},
        {"cma.mmap.page-beyond", OnBuffer([](int fd) { return MmapAnswer(fd, 5 * kPage, 0, PROT_READ); }, 4 * kPage)},
        {"cma.mmap.private-one-page", OnBuffer(PrivateMapping(1), 4 * kPage)},
        {"cma.mmap.private-two-pages", OnBuffer(PrivateMapping(2), 4 * kPage)},
        {"cma.sync.rw-start", OnBuffer([](int fd) { return SyncAnswer(fd, DMA_BUF_SYNC_RW); })},
        {"cma.sync.write-end-above-5MiB",
         OnBuffer([](int fd) { return SyncAnswer(fd, DMA_BUF_SYNC_WRITE | DMA_BUF_SYNC_END); }, 6 << 20)},
        {"cma.seek.end", OnBuffer([](int fd) { return SeekAnswer(fd, 0, SEEK_END); }, 3 * kPage)},
    };
    return rules;
}

}  // namespace

int main(int argc, char** argv)
{
    bool simulated = false;
    bool bounded = false;
    for (int i = 1; i < argc; ++i) {
        // Either flag may come first and both may be given together. Other arguments are ignored.
        simulated = simulated || std::strcmp(argv[i], "--sim") == 0;
        bounded = bounded || std::strcmp(argv[i], "--cma") == 0;
    }
    // Declared before heap so that it is destroyed after it: the descriptor is closed while the
    // simulator still exists. It stays null when the kernel is to answer.
    std::unique_ptr<DevSim::Simulator> sim;
    if (simulated) {
        sim = std::make_unique<DevSim::Simulator>();
        // Set whether or not --cma is given; it limits only the named heap, not the system heap.
        sim->SetHeapCapacity(kBoundedHeap, kCmaBytes);
    }
    std::string path = bounded ? DevSim::HeapNodePath(kBoundedHeap) : kHeapPath;
    Fd heap(Osa::Open(path.c_str(), O_RDONLY | O_CLOEXEC));
    // Without a heap there is nothing to ask, so this is the one failing exit, and it prints no
    // answers.
    if (heap.Get() < 0) {
        std::fprintf(stderr, "conformance: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
        return 1;
    }
    // Only the chosen table is built, and it is used by reference without a copy.
    for (const Rule& rule : bounded ? BoundedRules() : Rules()) {
        std::printf("%s\t%s\n", rule.name, rule.ask(heap.Get()).c_str());
    }
    // Refusals are answers, not failures, so the exit code stays 0 whatever the rules returned;
    // judging them is left to the comparison.
    return 0;
}
