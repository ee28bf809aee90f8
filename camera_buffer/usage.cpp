/*
 * Turns one buffer's usage mask into the settings the rest of the library needs: system-cache heap
 * flags, protection, secure memory type, cache maintenance decisions and raw bit depth. The
 * constructor settles a system-cache id once, and the const queries combine it with the mask. The
 * heap setting useSysCachePgid selects between two schemes: when on, the heap flags come from the
 * stored id; when off, the id stays NONE and they come straight from the usage bits.
 */
#include "usage.h"

#include "log/heap_settings.h"

namespace HalCamera {
namespace {

// Zero cannot mean "none" here, because PartitionOf returns 0 as a real partition. Callers must
// test for this value before shifting it into the flags.
constexpr uint8_t NO_PARTITION = 0x80;
constexpr uint32_t SYS_CACHE_FLAG_SHIFT = 12;
constexpr uint32_t IN_SYS_CACHE_HEAP_FLAG = 0x100000;
constexpr uint32_t SYS_CACHE_ID_4 = 4;

// Partition group of the system cache that a system-cache id selects.
constexpr uint8_t PartitionOf(uint32_t sysCacheId)
{
    switch (sysCacheId) {
        case CAMERA_SYS_CACHE_ID_0:
        case CAMERA_SYS_CACHE_ID_1:
            return 0;
        case CAMERA_SYS_CACHE_ID_2:
            return 7;
        case SYS_CACHE_ID_4:
            return 1;
        default:
            return NO_PARTITION;
    }
}

// System-cache ids that also mark an ISP neural-network buffer.
constexpr uint32_t ISP_NN_CACHE_IDS[] = {CAMERA_SYS_CACHE_ID_2};

bool PerBufferSysCacheOn()
{
    return HeapSettings::Get().useSysCachePgid != 0;
}

}  // namespace

Usage::Usage(uint64_t usage) : m_usage(usage), m_sysCacheId(CAMERA_SYS_CACHE_ID_NONE)
{
    // Needs m_sysCacheId already initialised, since it leaves the id alone when no bit selects
    // one.
    SetSysCachePgid();
}

void Usage::SetSysCachePgid()
{
    if (!PerBufferSysCacheOn()) {
        return;
    }
    // The early return lets an explicit id win over the selector bits below.
    if (Has(UsageBit::EXPLICIT_SYS_CACHE_ID)) {
        m_sysCacheId = static_cast<CameraSysCacheId>(m_usage >> UsageBit::EXPLICIT_SYS_CACHE_ID_SHIFT);
        return;
    }
    // Later bits override earlier ones.
    if (Has(UsageBit::SYS_CACHE_0)) {
        m_sysCacheId = CAMERA_SYS_CACHE_ID_0;
    }
    if (Has(UsageBit::SYS_CACHE_1)) {
        m_sysCacheId = CAMERA_SYS_CACHE_ID_1;
    }
    // Tested last so that it wins: with SYS_CACHE_0 also set the id is still 2, which PartitionOf
    // turns into 7 and GetSystemCacheFlags into 0x7000.
    if (Has(UsageBit::ISP_NN)) {
        m_sysCacheId = CAMERA_SYS_CACHE_ID_2;
    }
}

bool Usage::CheckIsISPNNBuffer() const
{
    // Catches an id given explicitly without the ISP_NN bit. The bit test after the loop covers
    // the setting being off, when the id is NONE.
    for (uint32_t id : ISP_NN_CACHE_IDS) {
        if (m_sysCacheId == id) {
            return true;
        }
    }
    return Has(UsageBit::ISP_NN);
}

// The first match wins, unlike SetSysCachePgid: with SYS_CACHE_0 and SYS_CACHE_1 both set this
// answers 1, while the stored id follows SYS_CACHE_1.
uint32_t Usage::GetSysCachePid() const
{
    if (Has(UsageBit::ISP_NN)) {
        return 11;
    }
    if (Has(UsageBit::SYS_CACHE_0)) {
        return 1;
    }
    if (Has(UsageBit::SYS_CACHE_1)) {
        return 7;
    }
    if (Has(UsageBit::SYS_CACHE_PID_13)) {
        return 13;
    }
    return NO_PARTITION;
}

uint32_t Usage::GetSystemCacheFlags() const
{
    if (!PerBufferSysCacheOn()) {
        uint32_t pid = GetSysCachePid();
        // ISP_NN, for example, gives 11 << 12 = 0xB000.
        return (pid == NO_PARTITION) ? 0 : pid << SYS_CACHE_FLAG_SHIFT;
    }
    uint32_t flags = 0;
    uint8_t partition = PartitionOf(m_sysCacheId);
    if (partition != NO_PARTITION) {
        flags = static_cast<uint32_t>(partition) << SYS_CACHE_FLAG_SHIFT;
    }
    if (Has(UsageBit::IN_SYS_CACHE)) {
        flags |= IN_SYS_CACHE_HEAP_FLAG;
    }
    return flags;
}

uint32_t Usage::GetProt() const
{
    constexpr uint32_t PROT_NONE_SECURE = 0;
    constexpr uint32_t PROT_ISP_NN = 3;
    constexpr uint32_t PROT_SYS_CACHE = 7;
    constexpr uint64_t SYS_CACHE_SELECTORS =
        UsageBit::SYS_CACHE_0 | UsageBit::SYS_CACHE_1 | UsageBit::ISP_NN | UsageBit::SYS_CACHE_PID_13;
    if (Has(UsageBit::SECURE)) {
        return PROT_NONE_SECURE;
    }
    if (Has(UsageBit::ISP_NN)) {
        return PROT_ISP_NN;
    }
    // The stored id is NONE if the setting was off at construction, so an explicit id then counts
    // for nothing, while the selector bits count either way.
    bool explicitId = Has(UsageBit::EXPLICIT_SYS_CACHE_ID) && m_sysCacheId != CAMERA_SYS_CACHE_ID_NONE;
    return (explicitId || (m_usage & SYS_CACHE_SELECTORS) != 0) ? PROT_SYS_CACHE : 0;
}

int32_t Usage::GetIspSecMemType(uint32_t& type, uint32_t& extra) const
{
    constexpr uint32_t EXTRA_SEC_KIND = 263;
    // A buffer that is not secure leaves both outputs untouched, so the caller must initialise
    // them; extra is also left alone by the kinds that do not set it.
    if (!Has(UsageBit::SECURE)) {
        return OK;
    }
    switch (m_usage & UsageBit::SEC_MEM_KIND_MASK) {
        case 0x10000000ULL:
        case 0x20000000ULL:
            type = 0;
            break;
        case 0x40000000ULL:
            type = 1;
            break;
        case 0x80000000ULL:
            type = 1;
            extra = EXTRA_SEC_KIND;
            break;
        case 0x100000000ULL:
            type = 3;
            extra = EXTRA_SEC_KIND;
            break;
        default:
            type = 8;
            break;
    }
    return OK;
}

bool Usage::CheckIsNeedCacheClean() const
{
    return !Has(UsageBit::NO_CACHE_CLEAN) && !(Has(UsageBit::IN_SYS_CACHE) && PerBufferSysCacheOn());
}

bool Usage::CheckIsNeedSyncCache() const
{
    // The system cache exempts a buffer only while the setting is on; otherwise either
    // software-access bit asks for a sync.
    if (PerBufferSysCacheOn() && Has(UsageBit::IN_SYS_CACHE)) {
        return false;
    }
    return Has(UsageBit::SW_READ_OFTEN) || Has(UsageBit::SW_ACCESS);
}

uint32_t Usage::BitFromUsage() const
{
    switch (m_usage & UsageBit::RAW_BITS_MASK) {
        case UsageBit::RAW_10_BITS:
            return 10;
        case UsageBit::RAW_12_BITS:
            return 12;
        case UsageBit::RAW_14_BITS:
            return 14;
        default:
            return 0;
    }
}

}  // namespace HalCamera
