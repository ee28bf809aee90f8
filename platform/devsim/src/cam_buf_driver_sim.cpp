/*
 * Answers the camera buffer driver's commands from memory, without hardware. Handle logs the
 * incoming record, serves commands that need no buffer at once, and resolves the descriptor of the
 * others to a heap record before passing it on. Replies are written back into the caller's record,
 * while the return value is 0 or an errno. Mappings are kept per device, but secure state,
 * system-cache state and fault settings are shared by all devices. Each mapping owns a duplicated
 * descriptor, which has to be closed when the mapping goes.
 */
#include "cam_buf_driver_sim.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace DevSim {
namespace Detail {
namespace {

// Each device has its own 4 GiB window, so an address tells which device
// mapped it.
constexpr uint64_t kIovaSpace = 1ULL << 32;
constexpr uint64_t kPhysBase = 0x80000000ULL;
constexpr uint64_t kLow32 = 0xFFFFFFFFULL;

// Device 0 starts at 0x100000000 and device 2 at 0x300000000. The window below 4 GiB belongs to no
// device, which leaves 0 free to mean that no address was found.
uint64_t IovaBase(uint32_t index)
{
    return static_cast<uint64_t>(index + 1) * kIovaSpace;
}

// Works because a page size is a power of two. With 4096-byte pages, 5000 becomes 9095 before
// masking and 8192 after; 0 stays 0.
uint64_t RoundUpToPage(uint64_t length)
{
    uint64_t page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    return (length + page - 1) & ~(page - 1);
}

}  // namespace

// Leaves *kind untouched when it returns false, so callers must check the result before using it.
bool CommandRequest(uint32_t command, Request* kind)
{
    switch (command) {
        case Abi::kMapIova:
            *kind = Request::kMapIova;
            return true;
        case Abi::kUnmapIova:
            *kind = Request::kUnmapIova;
            return true;
        case Abi::kSyncLocalCache:
            *kind = Request::kSyncLocalCache;
            return true;
        case Abi::kGetPhys:
            *kind = Request::kGetPhys;
            return true;
        case Abi::kOpenSecTa:
            *kind = Request::kOpenSecTa;
            return true;
        case Abi::kCloseSecTa:
            *kind = Request::kCloseSecTa;
            return true;
        case Abi::kSetSecBoot:
            *kind = Request::kSetSecBoot;
            return true;
        case Abi::kReleaseSecBoot:
            *kind = Request::kReleaseSecBoot;
            return true;
        case Abi::kGetSecMemType:
            *kind = Request::kGetSecMemType;
            return true;
        case Abi::kGetSysCacheSize:
            *kind = Request::kGetSysCacheSize;
            return true;
        case Abi::kWakeUpSysCache:
            *kind = Request::kWakeUpSysCache;
            return true;
        default:
            return false;
    }
}

CamBufDriverSim::~CamBufDriverSim()
{
    Reset();
}

void CamBufDriverSim::Reset()
{
    for (Device& device : m_devices) {
        // The references are plain integers, so clearing the map would not close them; they must
        // be closed before the device is replaced.
        for (auto& entry : device.mappings) {
            ::close(entry.second.reference);
        }
        device = Device{};
    }
    m_secTaOpen = false;
    m_secBoot.clear();
    m_lastReset = SecureReset{};
    m_lastWakeUp = SysCacheWakeUp{};
    m_secMemType = 1;
    m_sysCacheSize = 0x200000;
    // After a reset the first buffer asked about is given 0x80000000, and the next one starts
    // where that one ends.
    m_nextPhys = kPhysBase;
    m_answerZeroAddress = false;
    m_received.clear();
}

void CamBufDriverSim::SetPresent(uint32_t index, bool present)
{
    if (index < kCamDeviceCount) {
        m_devices[index].present = present;
    }
}

bool CamBufDriverSim::IsPresent(uint32_t index) const
{
    return index < kCamDeviceCount && m_devices[index].present;
}

// The index goes unchecked into the device table when mapping and unmapping, so it must be below
// kCamDeviceCount.
int CamBufDriverSim::Handle(uint32_t index, Abi::CamBufRecord* record, DmaHeapSim* heaps)
{
    Request kind = Request::kMapIova;
    // The record is copied before any handler runs, so the log holds the request without reply
    // values, and also holds requests that go on to fail.
    if (CommandRequest(record->type, &kind)) {
        m_received[kind] = *record;
    }
    switch (record->type) {
        case Abi::kOpenSecTa:
            m_secTaOpen = true;
            return 0;
        case Abi::kCloseSecTa:
            m_secTaOpen = false;
            return 0;
        case Abi::kGetSecMemType:
            record->result = m_secMemType;
            return 0;
        case Abi::kGetSysCacheSize:
            // The size is returned in the low half of quad24; the high 32 bits stay as the caller
            // sent them.
            record->quad24 = (record->quad24 & ~kLow32) | m_sysCacheSize;
            return 0;
        case Abi::kWakeUpSysCache:
            m_lastWakeUp = SysCacheWakeUp{true, record->word16, record->word20};
            return 0;
        case Abi::kReleaseSecBoot:
            // Handled ahead of the common descriptor lookup because a release may come with
            // shareFd 0, which that lookup could reject.
            return ReleaseSecBoot(*record, heaps);
        case Abi::kMapIova:
        case Abi::kUnmapIova:
        case Abi::kSyncLocalCache:
        case Abi::kGetPhys:
        case Abi::kSetSecBoot:
            break;
        default:
            return EINVAL;
    }
    // The remaining commands name a DMA-buf.
    InodeId id = IdOf(record->shareFd);
    BufferRecord* buffer = id.IsValid() ? heaps->Find(id) : nullptr;
    if (buffer == nullptr) {
        return EBADF;
    }
    switch (record->type) {
        case Abi::kMapIova:
            return MapIova(index, record, id, *buffer);
        case Abi::kUnmapIova:
            return UnmapIova(index, *record, id);
        case Abi::kSyncLocalCache:
            return SyncLocalCache(*record, buffer);
        case Abi::kGetPhys:
            return GetPhys(record, buffer);
        default:
            // Only kSetSecBoot gets here, since the first switch has returned for every other
            // command not named in this one. A second buffer for the same type replaces the first.
            m_secBoot[record->word16] = id;
            return 0;
    }
}

// First fit over mappings sorted by address. If 0x300000000 is mapped for 0x2000 bytes and the
// next mapping starts at 0x300005000, a request for 0x3000 bytes exactly fills the gap and gets
// 0x300002000.
uint64_t CamBufDriverSim::FindFreeIova(const Device& device, uint64_t length, uint64_t base) const
{
    uint64_t cursor = base;
    for (const auto& entry : device.mappings) {
        if (entry.first < base) {
            continue;  // the mapping at address 0 of a zero-address answer
        }
        // The cursor never passes the next mapping, because ranges do not overlap, so this
        // unsigned subtraction cannot wrap.
        if (entry.first - cursor >= length) {
            return cursor;
        }
        cursor = entry.first + entry.second.info.length;
    }
    return base + kIovaSpace - cursor >= length ? cursor : 0;
}

int CamBufDriverSim::MapIova(uint32_t index, Abi::CamBufRecord* record, const InodeId& id, const BufferRecord& buffer)
{
    uint64_t size = record->quad32;
    if (size > buffer.length) {
        return EINVAL;
    }
    // iova_size 0 maps the whole buffer; the default device reports its length.
    uint64_t length = size == 0 ? buffer.length : RoundUpToPage(size);
    // This is the size the caller must repeat to unmap. After a request of 0, device 0 expects the
    // full buffer length and any other device expects 0.
    uint64_t sizeField = (index == 0 && size == 0) ? buffer.length : size;
    Device& device = m_devices[index];
    uint64_t iova = 0;
    // In this mode the mapping sits at address 0, which is a single map key, so each device can
    // hold just one such mapping.
    if (m_answerZeroAddress) {
        if (device.mappings.count(0) != 0) {
            return ENOMEM;
        }
    } else {
        iova = FindFreeIova(device, length, IovaBase(index));
        if (iova == 0) {
            return ENOMEM;
        }
    }
    // The duplicate keeps the buffer alive after the caller closes its own descriptor. It is made
    // before the table changes, so a failure leaves no half-made mapping.
    int reference = ::fcntl(record->shareFd, F_DUPFD_CLOEXEC, 0);
    if (reference < 0) {
        return errno;
    }
    Mapping mapping;
    mapping.info = IommuMapping{id, iova, length, sizeField, record->word16};
    mapping.reference = reference;
    device.mappings[iova] = mapping;
    record->quad24 = iova;
    record->quad32 = sizeField;
    return 0;
}

int CamBufDriverSim::UnmapIova(uint32_t index, const Abi::CamBufRecord& record, const InodeId& id)
{
    Device& device = m_devices[index];
    auto it = device.mappings.find(record.quad24);
    // Address, buffer and reported size must all match the mapping; a mismatch leaves it in place.
    if (it == device.mappings.end() || it->second.info.buffer != id || it->second.info.sizeField != record.quad32) {
        return EINVAL;
    }
    ::close(it->second.reference);
    device.mappings.erase(it);
    return 0;
}

int CamBufDriverSim::SyncLocalCache(const Abi::CamBufRecord& record, BufferRecord* buffer)
{
    if (record.word16 != Abi::kSyncInvalidate && record.word16 != Abi::kSyncClean) {
        return EINVAL;
    }
    uint64_t offset = record.quad32;
    uint64_t length = record.quad40;
    // Subtracting avoids the overflow that offset + length could suffer: 4096 plus 2^64 - 1 would
    // wrap to 4095 and look valid. A range ending exactly at the buffer's end is accepted.
    if (offset > buffer->length || length > buffer->length - offset) {
        return EINVAL;
    }
    ++buffer->localSyncCount;
    return 0;
}

int CamBufDriverSim::GetPhys(Abi::CamBufRecord* record, BufferRecord* buffer)
{
    if (m_answerZeroAddress) {
        record->word16 = 0;
        record->word20 = 0;
        return 0;
    }
    // Zero marks a buffer with no address yet. The address is kept in the buffer's record, so
    // later requests repeat it.
    if (buffer->physAddr == 0) {
        buffer->physAddr = m_nextPhys;
        m_nextPhys += buffer->length;
    }
    // The address is split over two words: 0x180000000 is returned as 0x80000000 in word16 and 1
    // in word20.
    record->word16 = static_cast<uint32_t>(buffer->physAddr & kLow32);
    record->word20 = static_cast<uint32_t>(buffer->physAddr >> 32);
    return 0;
}

int CamBufDriverSim::ReleaseSecBoot(const Abi::CamBufRecord& record, DmaHeapSim* heaps)
{
    // The buffer lookup comes first, so descriptor 0 is treated as a buffer if it really is one.
    // Otherwise shareFd 0 releases the type in word16, and any other descriptor is refused.
    InodeId id = IdOf(record.shareFd);
    if (id.IsValid() && heaps->Find(id) != nullptr) {
        // Reset of a secure buffer's protection.
        m_lastReset = SecureReset{true, true, id, record.word16, record.quad24, record.quad32};
        return 0;
    }
    if (record.shareFd != 0) {
        return EBADF;
    }
    // Releasing a type that was never set erases nothing and still succeeds.
    m_secBoot.erase(record.word16);
    m_lastReset = SecureReset{true, false, InodeId{}, record.word16, 0, 0};
    return 0;
}

Abi::CamBufRecord CamBufDriverSim::LastReceived(Request kind) const
{
    auto it = m_received.find(kind);
    return it != m_received.end() ? it->second : Abi::CamBufRecord{};
}

std::vector<IommuMapping> CamBufDriverSim::Mappings(uint32_t index) const
{
    std::vector<IommuMapping> result;
    if (index < kCamDeviceCount) {
        // Results come in ascending address order and leave out the driver's own descriptors.
        for (const auto& entry : m_devices[index].mappings) {
            result.push_back(entry.second.info);
        }
    }
    return result;
}

size_t CamBufDriverSim::MappingCount() const
{
    size_t count = 0;
    for (const Device& device : m_devices) {
        count += device.mappings.size();
    }
    return count;
}

InodeId CamBufDriverSim::SecBootBuffer(uint32_t secType) const
{
    auto it = m_secBoot.find(secType);
    return it != m_secBoot.end() ? it->second : InodeId{};
}

}  // namespace Detail
}  // namespace DevSim
