// The platform's graphics buffer handle header. The reserved words it
// announces (descriptors first, then integers) follow it in the same record.
#ifndef PLATFORM_GRALLOC_BUFFER_HANDLE_H
#define PLATFORM_GRALLOC_BUFFER_HANDLE_H

#include <cstddef>
#include <cstdint>

struct BufferHandle {
    int32_t fd;
    int32_t width;
    int32_t stride;  // bytes
    int32_t height;
    int32_t size;
    int32_t format;
    uint64_t usage;
    void* virAddr;
    uint64_t phyAddr;
    uint32_t reserveFds;
    uint32_t reserveInts;
    int32_t reserve[];
};

static_assert(sizeof(BufferHandle) == 56, "the header is 56 bytes");
static_assert(offsetof(BufferHandle, format) == 20, "format at 20");
static_assert(offsetof(BufferHandle, usage) == 24, "usage at 24");
static_assert(offsetof(BufferHandle, reserveFds) == 48, "reserved descriptor count at 48");
static_assert(offsetof(BufferHandle, reserve) == 56, "reserved words from 56");

#endif
