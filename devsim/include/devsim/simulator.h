// Host simulator of the kernel devices the camera buffer library talks to:
// the DMA-buf heaps, DMA-buf cache synchronisation and naming, and the camera
// buffer driver. It installs itself into the library's system-call seam; every
// object it hands out is a real descriptor (a memfd), recognised by its inode,
// so identity survives dup, passing to another process and reuse of numbers.
// Descriptors it does not know go straight to the system calls.
//
// It keeps a buffer while a descriptor, a mapping or a device mapping of it
// exists, as the kernel does, counting those made through the seam and those
// first used through it. A descriptor the library gave you is closed with
// Simulator::Close (or handed over with HandOver), not with ::close: a number
// closed behind the seam and reused would still name the old object.
//
// What goes around the seam sees the memfd, not the kernel's object: fstat
// through the seam answers as the kernel (a character device for a node, no
// file type for a buffer), but fcntl(F_GETFL) shows the memfd's O_LARGEFILE,
// ftruncate is refused with EPERM (the kernel: EINVAL), and
// /proc/self/fdinfo and the /proc/self/fd links show a memfd, not the
// DMA-buf's "size:", "count:", "exp_name:", "name:" and "/dmabuf:NAME".
// tests/kernel/expected-differences.txt lists these as the kernel lane found them.
//
// The library keeps one descriptor per camera device node and per heap it
// used open for the life of the process; a test that counts its own
// descriptors counts those too.
//
// Devices are counted by device index, the number of their driver node
// (HalCamera::CameraDeviceIndex of a camera device type); the calls that name
// a device take either.
//
// Only one Simulator exists at a time. Every member is thread-safe.
#ifndef PLATFORM_DEVSIM_SIMULATOR_H
#define PLATFORM_DEVSIM_SIMULATOR_H

#include <sys/time.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "camera_buffer_device.h"
#include "devsim/cam_buf_abi.h"

namespace DevSim {

// Identity of the object behind a descriptor.
struct InodeId {
    uint64_t dev = 0;
    uint64_t ino = 0;

    bool operator==(const InodeId& other) const { return dev == other.dev && ino == other.ino; }
    bool operator!=(const InodeId& other) const { return !(*this == other); }
    bool operator<(const InodeId& other) const { return dev != other.dev ? dev < other.dev : ino < other.ino; }
    bool IsValid() const { return ino != 0; }
};

// {0, 0} when fstat fails.
InodeId IdOf(int fd);

// Every kind of request that can be counted, failed or delayed. Driver
// commands are counted on every camera device together.
enum class Request : uint32_t {
    kHeapAlloc,   // DMA_HEAP_IOCTL_ALLOC
    kBufSync,     // DMA_BUF_IOCTL_SYNC
    kBufSetName,  // DMA_BUF_SET_NAME
    kMapIova,     // driver commands from here to kWakeUpSysCache
    kUnmapIova,
    kSyncLocalCache,
    kGetPhys,
    kOpenSecTa,
    kCloseSecTa,
    kSetSecBoot,
    kReleaseSecBoot,
    kGetSecMemType,
    kGetSysCacheSize,
    kWakeUpSysCache,
    kOpenNode,  // open of a simulated device node, present or not
    kMmap,      // every mmap, munmap and close through the seam
    kMunmap,
    kClose,
};
constexpr size_t kRequestKinds = static_cast<size_t>(Request::kClose) + 1;

const char* RequestName(Request kind);
// The errno the kernel gives for the usual failure of this kind of request
// (ENOMEM for an allocation or a mapping, EINVAL for a driver command, ...).
int KernelErrno(Request kind);

enum class Repeat {
    kOnce,        // only the n-th request
    kFromThenOn,  // the n-th and every later one
};

// The eleven heap names and the sixteen camera device nodes.
const std::vector<std::string>& HeapNames();
constexpr uint32_t kCamDeviceCount = 16;
std::string HeapNodePath(const std::string& heapName);  // "/dev/dma_heap/" + name
std::string CamNodePath(uint32_t index);                // "/dev/cam_buf", "/dev/cam_buf1", ...

struct HeapAllocation {
    std::string heap;
    InodeId buffer;
    uint64_t length = 0;  // rounded up to a page
    uint32_t fdFlags = 0;
    uint64_t heapFlags = 0;
};

// What fdinfo shows of a DMA-buf; valid false for any other descriptor.
struct DmaBufInfo {
    bool valid = false;
    std::string heap;  // the exporter
    uint64_t size = 0;
    std::string name;  // set by DMA_BUF_SET_NAME, empty until then
};

struct IommuMapping {
    InodeId buffer;
    uint64_t iova = 0;
    uint64_t length = 0;     // bytes of address space taken
    uint64_t sizeField = 0;  // iova_size the map left in the record; an unmap must name it
    uint32_t prot = 0;
};

struct SecureReset {
    bool valid = false;
    bool hasBuffer = false;  // share_fd named a buffer (reset) or was 0 (release of a boot buffer)
    InodeId buffer;
    uint32_t type = 0;
    uint64_t iova = 0;
    uint64_t size = 0;
};

struct SysCacheWakeUp {
    bool valid = false;
    uint32_t partitionId = 0;
    uint32_t priority = 0;
};

// How the simulated devices see the memory the CPU writes.
//
// kFull (the default) is the host's: a device sees every CPU write at once.
//
// kNone is the device's: the ISP is not coherent with the CPU's caches. Each
// DMA-buf allocated while the mode is on gets a device view, a copy of its
// bytes beside the memory the CPU maps, kept in 64-byte lines:
// - clean copies CPU -> device for every line the range touches: the end of a
//   DMA_BUF_IOCTL_SYNC (whole buffer), SYNC_LOCAL_CACHE direction 2 (the
//   record's offset and length), and the user-space line loop's clean, which
//   reaches the simulator through the library's cache-line table. A line the
//   device wrote since its last invalidate keeps the device's bytes unless
//   the CPU wrote into it too: an untouched CPU line has nothing to write back;
// - invalidate copies device -> CPU and drops what the CPU wrote: the start
//   of a DMA_BUF_IOCTL_SYNC with the read bit, SYNC_LOCAL_CACHE direction 1;
// - the line loop's clean-and-invalidate does the clean, then the invalidate.
// What is counted, per buffer, judged by the bytes an access covers (a line
// holds other buffers' bytes too when splits share it):
// - a stale device read: a line DeviceRead touched where a byte it read was
//   written by the CPU and not cleaned since;
// - a stale CPU read: a line CpuRead touched where a byte it read was written
//   by the device since the line's last invalidate and not rewritten by the
//   CPU since;
// - a shared-line hazard: a line that the CPU dirtied and the device wrote
//   before either was maintained. No non-coherent device survives it: the
//   clean writes the CPU's whole line over the device's bytes, the
//   invalidate drops the CPU's. It comes of two buffers whose bytes share a
//   line, one written by the CPU and one by the device, as splits of one
//   DMA-buf whose boundary is not on a 64-byte line. Split a HAL's buffers
//   on line boundaries (offsets and sizes multiples of 64). Dump() names
//   both sides by the bytes each wrote.
// The simulator sees no plain CPU load or store: CPU reads are counted only
// through CpuRead; CPU writes are found by comparing bytes at each event, so
// a store that leaves a line's bytes as they were goes unseen.
//
// Buffers made while the mode was off have no view and stay coherent; while
// it is off, views made earlier pause (no event moves them) and DeviceRead,
// DeviceWrite and CpuRead see the memory itself.
enum class Coherence {
    kFull,
    kNone,
};

// "none" in this variable starts every Simulator in Coherence::kNone.
constexpr const char* kCoherenceEnv = "DEVSIM_COHERENCE";

struct CoherenceCounts {
    bool modelled = false;  // the buffer has a device view
    uint64_t staleDeviceReads = 0;
    uint64_t staleCpuReads = 0;
    uint64_t cpuDirtyLines = 0;       // now: lines whose CPU bytes the device does not see yet
    uint64_t deviceWrittenLines = 0;  // now: lines the device wrote that the CPU has not invalidated
    uint64_t sharedLineHazards = 0;   // lines a maintenance settled with one side's bytes lost, and those waiting
};

// One line both the CPU and the device wrote: bit i stands for byte
// line * 64 + i of the buffer.
struct SharedLineHazard {
    uint64_t line = 0;
    uint64_t cpuBytes = 0;
    uint64_t deviceBytes = 0;
};

class Simulator {
public:
    // Installs a fresh simulator: every node present, no capacity limits, no
    // faults, no delays, real wall clock.
    Simulator();
    // Uninstalls it and closes every descriptor it holds.
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // --- device nodes -----------------------------------------------------
    // An absent node fails to open with ENOENT; descriptors already open stay
    // usable.
    void SetHeapPresent(const std::string& heapName, bool present);
    void SetCamDevicePresent(uint32_t index, bool present);
    void SetCamDevicePresent(HalCamera::CameraDeviceType type, bool present);
    // A descriptor opened on a simulated node, under this simulator or an
    // earlier one (the library keeps node descriptors for the process life).
    static bool IsDeviceNode(int fd);
    // The node path such a descriptor was opened on; empty for any other.
    static std::string NodePathOf(int fd);

    // --- descriptors the library handed out --------------------------------
    // Closes fd as the library would, under this simulator or an earlier one;
    // a number the simulator does not know is just closed. What ::close
    // answers; no fault or count applies.
    static int Close(int fd);
    // Forgets the number: fd stays open and is the caller's to close with
    // ::close or to pass on. The buffer lives on in the simulator only while
    // another of its descriptors or mappings does.
    static int HandOver(int fd);

    // --- DMA-buf heaps ----------------------------------------------------
    // Live bytes a heap may hold; 0 means no limit. Beyond it: ENOMEM.
    void SetHeapCapacity(const std::string& heapName, uint64_t bytes);
    // Every allocation so far, oldest first (the first 65536 are kept).
    std::vector<HeapAllocation> Allocations() const;
    bool IsDmaBuf(int fd) const;
    DmaBufInfo BufferInfo(int fd) const;
    // Device nodes and buffers the simulator keeps a record of: only those a
    // descriptor or mapping still holds.
    size_t ObjectCount() const;
    // Successful DMA_BUF_IOCTL_SYNC requests on the buffer behind fd, and the
    // flags of the last one.
    uint64_t SyncCount(int fd) const;
    uint64_t LastSyncFlags(int fd) const;

    // --- camera buffer driver ---------------------------------------------
    // The last record of a driver command (kMapIova to kWakeUpSysCache) as the
    // driver received it, before it answered; all zero when none came.
    Abi::CamBufRecord LastDriverRecord(Request kind) const;
    std::vector<IommuMapping> Mappings(uint32_t deviceIndex) const;
    std::vector<IommuMapping> Mappings(HalCamera::CameraDeviceType type) const;  // none for a type without device
    size_t MappingCount() const;                                                 // on every device
    // Successful SYNC_LOCAL_CACHE requests on the buffer behind fd.
    uint64_t LocalSyncCount(int fd) const;
    // 0 until GET_PHYS was asked for that buffer.
    uint64_t PhysAddrOf(int fd) const;
    bool IsSecTaOpen() const;
    // The buffer registered by SET_SECBOOT for that secure type; invalid when none.
    InodeId SecBootBuffer(uint32_t secType) const;
    SecureReset LastSecureReset() const;
    SysCacheWakeUp LastWakeUp() const;
    void SetSecMemType(uint32_t type);     // answer of GET_SECMEMTYPE, default 1
    void SetSysCacheSize(uint32_t bytes);  // answer of GET_SYSCACHE_SIZE, default 0x200000
    // While on, MAP_IOVA and GET_PHYS succeed with address 0, as a faulty
    // driver may answer. The map is real: the mapping sits at iova 0, holds
    // its buffer, and an unmap naming iova 0 and its size removes it.
    void SetAnswerZeroAddress(bool on);

    // --- fault injection, counting, time ------------------------------------
    // Makes the nth (1-based, counted since construction) request of a kind
    // fail with err, and nothing of it happen. A failed close still releases
    // the descriptor, as on Linux.
    void FailRequest(Request kind, uint64_t nth, int err, Repeat repeat = Repeat::kOnce);
    // The same for the next request of that kind.
    void FailNextRequest(Request kind, int err, Repeat repeat = Repeat::kOnce);
    // The same over all kinds: the nth request of any kind, and with
    // kFromThenOn every later one. err 0 takes KernelErrno of the kind hit.
    void FailRequestAt(uint64_t ordinal, int err = 0, Repeat repeat = Repeat::kOnce);
    void ClearFaults();
    uint64_t RequestCount(Request kind) const;
    uint64_t TotalRequestCount() const;
    // Kinds of all requests so far in order (the first 1048576 are kept).
    std::vector<Request> RequestHistory() const;

    // Makes the nth request of a kind (and with kFromThenOn every later one)
    // appear to take ns: the monotonic clock read through the seam moves on
    // by ns while it runs. Nothing sleeps.
    void DelayRequest(Request kind, uint64_t nth, uint64_t ns, Repeat repeat = Repeat::kFromThenOn);
    void ClearDelays();
    uint64_t VirtualClockOffsetNs() const;

    // Freezes the wall clock (gettimeofday and CLOCK_REALTIME) at tv.
    void SetWallClock(const timeval& tv);
    void ClearWallClock();

    // --- device coherence (see Coherence) -----------------------------------
    void SetCoherence(Coherence mode);
    Coherence GetCoherence() const;
    // The ISP writes bytes at offset of the buffer behind fd; false when fd
    // is no DMA-buf or the bytes pass its end.
    bool DeviceWrite(int fd, uint64_t offset, const std::vector<uint8_t>& bytes);
    // What the ISP reads there, and what the CPU reads there; empty when fd
    // is no DMA-buf or the range passes its end.
    std::vector<uint8_t> DeviceRead(int fd, uint64_t offset, uint64_t length);
    std::vector<uint8_t> CpuRead(int fd, uint64_t offset, uint64_t length);
    // A device write in flight on the buffer behind fd, as a real DMA-buf's
    // write fence: until its end, a poll of a descriptor of that buffer for
    // reading waits. False when fd is no DMA-buf of the simulator.
    bool BeginDeviceWrite(int fd);
    bool EndDeviceWrite(int fd);
    uint64_t StaleDeviceReads(int fd) const;
    uint64_t StaleCpuReads(int fd) const;
    CoherenceCounts CoherenceOf(int fd) const;
    // A device view reaches the CPU's bytes through a mapping of its own:
    // the first address of each, ascending, so a leak check can pass over them.
    static std::vector<uintptr_t> DeviceViewStarts();

    // One line per live DMA-buf, by inode: heap, size, name, sync
    // requests, and for a buffer with a device view its counts, then a line
    // per shared-line hazard with the bytes each side wrote.
    std::string Dump() const;
};

}  // namespace DevSim

#endif
