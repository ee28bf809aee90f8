/*
 * Plays the camera buffer driver: Handle takes a request record and a device index, keeps a copy
 * of the record, and dispatches on its command. Commands without a buffer are answered from shared
 * state, and the others first resolve share_fd to a simulated buffer. Answers are written back
 * into the record, and failures are returned as positive errno values. Each device guards its own
 * mappings with its mutex, while m_stateMutex guards the secure and system-cache state and
 * m_receivedMutex the kept records. A mapping holds its buffer until it is unmapped or Reset runs.
 */
#include "cam_buf_driver_sim.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "coherence_model.h"

namespace DevSim {
namespace Detail {
namespace {

// Each device has its own 4 GiB window, so an address tells which device
// mapped it.
constexpr uint64_t kIovaSpace = 1ULL << 32;
// Not zero, because a physAddr of 0 in a buffer's state means that none has been assigned yet.
constexpr uint64_t kPhysBase = 0x80000000ULL;
constexpr uint64_t kLow32 = 0xFFFFFFFFULL;

// The + 1 keeps address 0 out of every window, which lets FindFreeIova return 0 for "no room".
// Device 0 starts at 0x100000000 and device 2 at 0x300000000.
uint64_t IovaBase(uint32_t index)
{
    return static_cast<uint64_t>(index + 1) * kIovaSpace;
}

// The mask works because a page size is a power of two: with 4096-byte pages, 5000 becomes 9095
// and then 8192.
uint64_t RoundUpToPage(uint64_t length)
{
    static const uint64_t page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    return (length + page - 1) & ~(page - 1);
}

// The driver's lookup of share_fd: EBADF for a number with no descriptor,
// EINVAL for a descriptor of anything but a DMA-buf.
int ShareFdError(int fd)
{
    return IdOf(fd).IsValid() ? EINVAL : EBADF;
}

// Null both for a number the table does not know and for an object that is not a buffer, such as a
// device node.
ObjectRef FindBuffer(int fd)
{
    ObjectRef object = ObjectTable::Get().Find(fd);
    return object != nullptr && object->IsBuffer() ? object : nullptr;
}

}  // namespace

// The two enumerations number the commands differently, so a cast would not do: command 3,
// SYNC_LOCAL_CACHE, is Request value 5. An unknown command returns false and leaves kind
// unwritten.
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
        std::lock_guard<std::mutex> lock(device.mutex);
        // Each mapping owns a duplicated descriptor and one hold on its buffer. Both must be given
        // back before the map is cleared, since nothing else remembers them.
        for (auto& entry : device.mappings) {
            ::close(entry.second.reference);
            ObjectTable::Get().Release(entry.second.buffer);
        }
        device.mappings.clear();
        device.present = true;
    }
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_secTaOpen = false;
    m_secBoot.clear();
    m_lastReset = SecureReset{};
    m_lastWakeUp = SysCacheWakeUp{};
    m_secMemType = 1;
    m_sysCacheSize = 0x200000;
    m_nextPhys.store(kPhysBase);
    m_answerZeroAddress.store(false);
    // Taken while m_stateMutex is held. Handle lets go of m_receivedMutex before it takes
    // m_stateMutex, so the two are not locked in opposite orders.
    std::lock_guard<std::mutex> receivedLock(m_receivedMutex);
    m_received.clear();
}

void CamBufDriverSim::SetPresent(uint32_t index, bool present)
{
    if (index < kCamDeviceCount) {
        std::lock_guard<std::mutex> lock(m_devices[index].mutex);
        // Existing mappings stay, and Handle does not look at this flag, so requests on
        // descriptors already open still work.
        m_devices[index].present = present;
    }
}

bool CamBufDriverSim::IsPresent(uint32_t index) const
{
    if (index >= kCamDeviceCount) {
        return false;
    }
    std::lock_guard<std::mutex> lock(m_devices[index].mutex);
    return m_devices[index].present;
}

int CamBufDriverSim::HandleState(Abi::CamBufRecord* record)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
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
            // The answer is 32 bits wide, so only the low half of the field changes:
            // 0xAAAAAAAA00000000 with the default size becomes 0xAAAAAAAA00200000.
            record->quad24 = (record->quad24 & ~kLow32) | m_sysCacheSize;
            return 0;
        // Stands for WAKE_UP_SYSCACHE, the one other command Handle sends here. A new command
        // routed here without its own case would be recorded as a wake-up.
        default:
            m_lastWakeUp = SysCacheWakeUp{true, record->word16, record->word20};
            return 0;
    }
}

// The caller must pass the index of an existing device, because mapping and unmapping use it to
// index m_devices directly.
int CamBufDriverSim::Handle(uint32_t index, Abi::CamBufRecord* record)
{
    Request kind = Request::kMapIova;
    // Copied before dispatch because the handlers write their answers into the same record. A
    // known command is kept even if it fails afterwards; an unknown one is not.
    if (CommandRequest(record->type, &kind)) {
        std::lock_guard<std::mutex> lock(m_receivedMutex);
        m_received[kind] = *record;
    }
    // Commands that need no buffer must leave here, before the lookup below would reject their
    // share_fd. RELEASE_SECBOOT does its own lookup because it accepts 0.
    switch (record->type) {
        case Abi::kOpenSecTa:
        case Abi::kCloseSecTa:
        case Abi::kGetSecMemType:
        case Abi::kGetSysCacheSize:
        case Abi::kWakeUpSysCache:
            return HandleState(record);
        case Abi::kReleaseSecBoot:
            return ReleaseSecBoot(*record);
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
    ObjectRef buffer = FindBuffer(record->shareFd);
    if (buffer == nullptr) {
        return ShareFdError(record->shareFd);
    }
    switch (record->type) {
        case Abi::kMapIova:
            return MapIova(index, record, buffer);
        case Abi::kUnmapIova:
            return UnmapIova(index, *record, buffer);
        case Abi::kSyncLocalCache:
            return SyncLocalCache(*record, buffer.get());
        case Abi::kGetPhys:
            return GetPhys(record, buffer.get());
        // Only SET_SECBOOT gets here. It stores the buffer's identity without a hold, so
        // registration does not keep the buffer alive, and a second one for the same type replaces
        // the first.
        default: {
            std::lock_guard<std::mutex> lock(m_stateMutex);
            m_secBoot[record->word16] = buffer->id;
            return 0;
        }
    }
}

// First fit: walks the mappings in ascending address order, with cursor at the end of the previous
// one. The caller holds device.mutex. With 0x1000 bytes mapped at 0x100000000 and another mapping
// at 0x100003000, a request for 0x2000 gets 0x100001000.
uint64_t CamBufDriverSim::FindFreeIova(const Device& device, uint64_t length, uint64_t base) const
{
    uint64_t cursor = base;
    for (const auto& entry : device.mappings) {
        if (entry.first < base) {
            continue;  // the mapping at address 0 of a zero-address answer
        }
        // Mappings do not overlap, so this unsigned difference cannot wrap once entries below base
        // are skipped.
        if (entry.first - cursor >= length) {
            return cursor;
        }
        cursor = entry.first + entry.second.info.length;
    }
    // The last gap runs to the end of the device's window; 0 tells MapIova that nothing fits.
    return base + kIovaSpace - cursor >= length ? cursor : 0;
}

int CamBufDriverSim::MapIova(uint32_t index, Abi::CamBufRecord* record, const ObjectRef& buffer)
{
    uint64_t size = record->quad32;
    // Checked before rounding, so a huge size is refused instead of overflowing in RoundUpToPage.
    if (size > buffer->length) {
        return EINVAL;
    }
    // iova_size 0 maps the whole buffer; the default device reports its length.
    uint64_t length = size == 0 ? buffer->length : RoundUpToPage(size);
    // An unmap must repeat this value, not the bytes taken: size 5000 takes 8192 with 4096-byte
    // pages but leaves 5000. For size 0 on an 8192-byte buffer, device 0 leaves 8192 and any other
    // device leaves 0.
    uint64_t sizeField = (index == 0 && size == 0) ? buffer->length : size;
    Device& device = m_devices[index];
    std::lock_guard<std::mutex> lock(device.mutex);
    uint64_t iova = 0;
    if (m_answerZeroAddress.load()) {
        // Mappings are keyed by address, so a second one at 0 would overwrite the first and lose
        // its descriptor and hold.
        if (device.mappings.count(0) != 0) {
            return ENOMEM;
        }
    } else {
        iova = FindFreeIova(device, length, IovaBase(index));
        if (iova == 0) {
            return ENOMEM;
        }
    }
    // The duplicate keeps the memory alive after the caller closes its own descriptor. It is made
    // before any state changes, so a failure leaves nothing to undo.
    int reference = ::fcntl(record->shareFd, F_DUPFD_CLOEXEC, 0);
    if (reference < 0) {
        return errno;
    }
    // Paired with the Release in UnmapIova or Reset.
    ObjectTable::Get().Hold(buffer);
    Mapping mapping;
    mapping.info = IommuMapping{buffer->id, iova, length, sizeField, record->word16};
    mapping.buffer = buffer;
    mapping.reference = reference;
    device.mappings[iova] = mapping;
    record->quad24 = iova;
    record->quad32 = sizeField;
    return 0;
}

int CamBufDriverSim::UnmapIova(uint32_t index, const Abi::CamBufRecord& record, const ObjectRef& buffer)
{
    Device& device = m_devices[index];
    std::lock_guard<std::mutex> lock(device.mutex);
    auto it = device.mappings.find(record.quad24);
    // Address, buffer and size must all match the map. Buffers are compared as objects, not
    // descriptor numbers, so another descriptor of the same buffer can unmap it.
    if (it == device.mappings.end() || it->second.buffer != buffer || it->second.info.sizeField != record.quad32) {
        return EINVAL;
    }
    ::close(it->second.reference);
    // Must come before the erase, which destroys the entry that the iterator points to.
    ObjectTable::Get().Release(it->second.buffer);
    device.mappings.erase(it);
    return 0;
}

int CamBufDriverSim::SyncLocalCache(const Abi::CamBufRecord& record, SimObject* buffer)
{
    // Exactly one direction is accepted; both bits together, 3, give EINVAL.
    if (record.word16 != Abi::kSyncInvalidate && record.word16 != Abi::kSyncClean) {
        return EINVAL;
    }
    uint64_t offset = record.quad32;
    uint64_t length = record.quad40;
    if (!buffer->Holds(offset, length)) {
        return EINVAL;
    }
    // The driver finds the pages by descriptor and offset; the address of the
    // descriptor's first byte must agree with them.
    if (!ObjectTable::Get().MapsByte(static_cast<uintptr_t>(record.quad24 + offset), *buffer, offset)) {
        return EINVAL;
    }
    {
        std::lock_guard<std::mutex> lock(buffer->state.mutex);
        ++buffer->state.localSyncCount;
    }
    CoherenceModel::RangeSync(*buffer, record.word16, offset, length);
    return 0;
}

int CamBufDriverSim::GetPhys(Abi::CamBufRecord* record, SimObject* buffer)
{
    // Leaves the buffer's state alone, so an address assigned earlier is reported again once this
    // mode is off.
    if (m_answerZeroAddress.load()) {
        record->word16 = 0;
        record->word20 = 0;
        return 0;
    }
    uint64_t phys = 0;
    {
        std::lock_guard<std::mutex> lock(buffer->state.mutex);
        // Assigned at the first request and kept, under the lock so that two callers cannot each
        // assign one. From a fresh start, a 0x2000-byte buffer gets 0x80000000 and the next buffer
        // 0x80002000.
        if (buffer->state.physAddr == 0) {
            buffer->state.physAddr = m_nextPhys.fetch_add(buffer->length);
        }
        phys = buffer->state.physAddr;
    }
    // The 64-bit address is split over two words, low half first: 0x180000000 becomes 0x80000000
    // and 1.
    record->word16 = static_cast<uint32_t>(phys & kLow32);
    record->word20 = static_cast<uint32_t>(phys >> 32);
    return 0;
}

int CamBufDriverSim::ReleaseSecBoot(const Abi::CamBufRecord& record)
{
    // Here 0 means "no buffer" and is not looked up as a descriptor.
    ObjectRef buffer = record.shareFd != 0 ? FindBuffer(record.shareFd) : nullptr;
    if (record.shareFd != 0 && buffer == nullptr) {
        return ShareFdError(record.shareFd);
    }
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (buffer != nullptr) {
        // Reset of a secure buffer's protection.
        m_lastReset = SecureReset{true, true, buffer->id, record.word16, record.quad24, record.quad32};
        return 0;
    }
    // Releasing a type that was never registered also succeeds and is still recorded. The record's
    // address and size are ignored on this path.
    m_secBoot.erase(record.word16);
    m_lastReset = SecureReset{true, false, InodeId{}, record.word16, 0, 0};
    return 0;
}

Abi::CamBufRecord CamBufDriverSim::LastReceived(Request kind) const
{
    std::lock_guard<std::mutex> lock(m_receivedMutex);
    auto it = m_received.find(kind);
    return it != m_received.end() ? it->second : Abi::CamBufRecord{};
}

std::vector<IommuMapping> CamBufDriverSim::Mappings(uint32_t index) const
{
    std::vector<IommuMapping> result;
    if (index < kCamDeviceCount) {
        std::lock_guard<std::mutex> lock(m_devices[index].mutex);
        // Hands out copies taken under the lock, which stay valid after an unmap; an index out of
        // range gives an empty list.
        for (const auto& entry : m_devices[index].mappings) {
            result.push_back(entry.second.info);
        }
    }
    return result;
}

size_t CamBufDriverSim::MappingCount() const
{
    size_t count = 0;
    // Locks one device at a time, so the sum is not a single snapshot while other threads map or
    // unmap.
    for (const Device& device : m_devices) {
        std::lock_guard<std::mutex> lock(device.mutex);
        count += device.mappings.size();
    }
    return count;
}

bool CamBufDriverSim::IsSecTaOpen() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_secTaOpen;
}

InodeId CamBufDriverSim::SecBootBuffer(uint32_t secType) const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    auto it = m_secBoot.find(secType);
    // The identity can outlast the buffer, as no hold backs it. The empty one has inode 0 and so
    // fails IsValid.
    return it != m_secBoot.end() ? it->second : InodeId{};
}

SecureReset CamBufDriverSim::LastSecureReset() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_lastReset;
}

SysCacheWakeUp CamBufDriverSim::LastWakeUp() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_lastWakeUp;
}

void CamBufDriverSim::SetSecMemType(uint32_t type)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    // Applies from the next GET_SECMEMTYPE until Reset puts back 1.
    m_secMemType = type;
}

void CamBufDriverSim::SetSysCacheSize(uint32_t bytes)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_sysCacheSize = bytes;
}

}  // namespace Detail
}  // namespace DevSim
