// The camera buffer driver's request: one request number, one 48-byte
// little-endian record whose command data depends on `type`. The layout is
// the driver's ABI; the asserts below pin every offset.
#ifndef CAMERA_BUFFER_MEMORY_CAM_BUF_IOCTL_H
#define CAMERA_BUFFER_MEMORY_CAM_BUF_IOCTL_H

#include <sys/ioctl.h>
#include <cstddef>
#include <cstdint>

// Command data of CAM_BUF_MAP_IOVA and CAM_BUF_UNMAP_IOVA.
struct iommu_format {
    uint32_t prot;
    uint32_t reserved0;
    uint64_t iova;       // map: output, 0 on failure; unmap: the address to remove
    uint64_t iova_size;  // map: 0 on the default device (driver returns the length), else the caller's size
    uint64_t reserved1;
};

// Command data of CAM_BUF_SYNC_LOCAL_CACHE.
struct cam_buf_sync_format {
    uint32_t direction;  // CAM_BUF_SYNC_INVALIDATE or CAM_BUF_SYNC_CLEAN
    uint32_t reserved0;
    uint64_t apva;    // the CPU address of the descriptor's first byte
    uint64_t offset;  // the range's first byte inside the descriptor
    uint64_t length;
};

// Command data of CAM_BUF_GET_PHYS.
struct cam_buf_phys_format {
    uint64_t phys_addr;  // 0 on failure
    uint64_t reserved[3];
};

// Command data of CAM_BUF_SET_SECBOOT and CAM_BUF_RELEASE_SECBOOT.
struct cam_buf_secmem_format {
    uint32_t sec_type;
    uint32_t reserved0;
    uint64_t iova;  // reset only: the buffer's address on the default device
    uint64_t size;  // reset only: the buffer's size
    uint64_t reserved1;
};

// Command data of CAM_BUF_GET_SYSCACHE_SIZE and CAM_BUF_WAKE_UP_SYSCACHE.
struct cam_buf_syscache_format {
    uint32_t pid;
    uint32_t priority;
    uint32_t available_size;  // output of CAM_BUF_GET_SYSCACHE_SIZE
    uint32_t reserved0;
    uint64_t reserved1[2];
};

struct cam_buf_ioctl_data {
    int32_t share_fd;
    uint32_t result;  // output of CAM_BUF_GET_SECMEMTYPE
    uint32_t type;    // one of the commands below
    uint32_t reserved;
    union {
        iommu_format iommu;
        cam_buf_sync_format sync;
        cam_buf_phys_format phys;
        cam_buf_secmem_format secmem;
        cam_buf_syscache_format syscache;
    };
};

enum cam_buf_cmd_type : uint32_t {
    CAM_BUF_MAP_IOVA = 0,
    CAM_BUF_UNMAP_IOVA = 1,
    CAM_BUF_SYNC_LOCAL_CACHE = 3,  // 2 is unused by the driver
    CAM_BUF_GET_PHYS = 4,
    CAM_BUF_OPEN_SEC_TA = 5,
    CAM_BUF_CLOSE_SEC_TA = 6,
    CAM_BUF_SET_SECBOOT = 7,
    CAM_BUF_RELEASE_SECBOOT = 8,
    CAM_BUF_GET_SECMEMTYPE = 9,
    CAM_BUF_GET_SYSCACHE_SIZE = 10,
    CAM_BUF_WAKE_UP_SYSCACHE = 11,
};

constexpr uint32_t CAM_BUF_SYNC_INVALIDATE = 1;
constexpr uint32_t CAM_BUF_SYNC_CLEAN = 2;

constexpr unsigned long CAM_BUF_IOCTL = _IOWR('H', 0, cam_buf_ioctl_data);

static_assert(CAM_BUF_IOCTL == 0xC0304800UL, "driver request number");
static_assert(sizeof(cam_buf_ioctl_data) == 48, "driver record size");
static_assert(offsetof(cam_buf_ioctl_data, share_fd) == 0, "share_fd");
static_assert(offsetof(cam_buf_ioctl_data, result) == 4, "result");
static_assert(offsetof(cam_buf_ioctl_data, type) == 8, "type");
static_assert(offsetof(cam_buf_ioctl_data, iommu) == 16, "command data");
static_assert(sizeof(iommu_format) == 32 && offsetof(iommu_format, prot) == 0 && offsetof(iommu_format, iova) == 8 &&
                  offsetof(iommu_format, iova_size) == 16,
              "iommu_format: prot at 16, iova at 24, iova_size at 32");
static_assert(sizeof(cam_buf_sync_format) == 32 && offsetof(cam_buf_sync_format, direction) == 0 &&
                  offsetof(cam_buf_sync_format, apva) == 8 && offsetof(cam_buf_sync_format, offset) == 16 &&
                  offsetof(cam_buf_sync_format, length) == 24,
              "sync: direction at 16, apva at 24, offset at 32, length at 40");
static_assert(sizeof(cam_buf_phys_format) == 32 && offsetof(cam_buf_phys_format, phys_addr) == 0,
              "phys: address at 16");
static_assert(sizeof(cam_buf_secmem_format) == 32 && offsetof(cam_buf_secmem_format, sec_type) == 0 &&
                  offsetof(cam_buf_secmem_format, iova) == 8 && offsetof(cam_buf_secmem_format, size) == 16,
              "secmem: type at 16, iova at 24, size at 32");
static_assert(sizeof(cam_buf_syscache_format) == 32 && offsetof(cam_buf_syscache_format, pid) == 0 &&
                  offsetof(cam_buf_syscache_format, priority) == 4 &&
                  offsetof(cam_buf_syscache_format, available_size) == 8,
              "syscache: pid at 16, priority at 20, available size at 24");

#endif
