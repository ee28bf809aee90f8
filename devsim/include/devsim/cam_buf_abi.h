// The camera buffer driver's request record as the driver reads it. Kept
// apart from the library's own definition on purpose: the two must agree, and
// the layout checks below pin this side.
#ifndef PLATFORM_DEVSIM_CAM_BUF_ABI_H
#define PLATFORM_DEVSIM_CAM_BUF_ABI_H

#include <linux/ioctl.h>

#include <cstddef>
#include <cstdint>

namespace DevSim {
namespace Abi {

// One 48-byte record serves every command; the meaning of the words from
// offset 16 on depends on the command:
//
// | command           | share_fd | word16         | word20   | quad24          | quad32            | quad40 |
// |-------------------|----------|----------------|----------|-----------------|-------------------|--------|
// | MAP_IOVA          | buffer   | prot           | -        | out: iova       | in/out: iova_size | -      |
// | UNMAP_IOVA        | buffer   | -              | -        | iova            | iova_size         | -      |
// | SYNC_LOCAL_CACHE  | buffer   | 1 inv, 2 clean | -        | CPU addr byte 0 | offset            | length |
// | GET_PHYS          | buffer   | out: low 32    | high 32  | -               | -                 | -      |
// | SET_SECBOOT       | buffer   | secure type    | -        | -               | -                 | -      |
// | RELEASE_SECBOOT   | 0/buffer | secure type    | -        | iova (reset)    | size (reset)      | -      |
// | GET_SECMEMTYPE    | -        | -              | -        | -               | -                 | -      |
// | GET_SYSCACHE_SIZE | -        | -              | -        | out: size (u32) | -                 | -      |
// | WAKE_UP_SYSCACHE  | -        | partition id   | priority | -               | -                 | -      |
// GET_SECMEMTYPE answers in result (offset 4). SYNC_LOCAL_CACHE names one byte
// twice: quad24 + quad32 must be where the process maps byte quad32 of the buffer.
struct CamBufRecord {
    int32_t shareFd;
    uint32_t result;
    uint32_t type;
    uint32_t reserved;
    uint32_t word16;
    uint32_t word20;
    uint64_t quad24;
    uint64_t quad32;
    uint64_t quad40;
};

static_assert(sizeof(CamBufRecord) == 48, "driver record is 48 bytes");
static_assert(offsetof(CamBufRecord, shareFd) == 0, "share_fd at 0");
static_assert(offsetof(CamBufRecord, result) == 4, "result at 4");
static_assert(offsetof(CamBufRecord, type) == 8, "type at 8");
static_assert(offsetof(CamBufRecord, word16) == 16, "command data at 16");
static_assert(offsetof(CamBufRecord, word20) == 20, "second word at 20");
static_assert(offsetof(CamBufRecord, quad24) == 24, "iova at 24");
static_assert(offsetof(CamBufRecord, quad32) == 32, "iova_size at 32");
static_assert(offsetof(CamBufRecord, quad40) == 40, "length at 40");

// GET_PHYS writes the 64-bit physical address at offset 16.
inline uint64_t PhysAddrOf(const CamBufRecord& record)
{
    return static_cast<uint64_t>(record.word16) | (static_cast<uint64_t>(record.word20) << 32);
}

constexpr unsigned long kCamBufIoctl = _IOWR('H', 0, CamBufRecord);
static_assert(kCamBufIoctl == 0xC0304800UL, "CAM_BUF_IOCTL request number");

enum CamBufCommand : uint32_t {
    kMapIova = 0,
    kUnmapIova = 1,
    kSyncLocalCache = 3,
    kGetPhys = 4,
    kOpenSecTa = 5,
    kCloseSecTa = 6,
    kSetSecBoot = 7,
    kReleaseSecBoot = 8,
    kGetSecMemType = 9,
    kGetSysCacheSize = 10,
    kWakeUpSysCache = 11,
};

// SYNC_LOCAL_CACHE directions.
constexpr uint32_t kSyncInvalidate = 1;
constexpr uint32_t kSyncClean = 2;

}  // namespace Abi
}  // namespace DevSim

#endif
