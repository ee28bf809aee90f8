// Turns a Buffer into memory and addresses and gives them back. Each step that
// succeeds is marked in the buffer's state flags and told to the monitor;
// ReleaseResource undoes what the flags mark, pool memory last. A pool buffer
// never maps anything of its own: its addresses are its pool's.
#ifndef CAMERA_BUFFER_MEMORY_BUFFER_ADDRESS_MGR_H
#define CAMERA_BUFFER_MEMORY_BUFFER_ADDRESS_MGR_H

#include <cstdint>
#include <string>

namespace HalCamera {

class Buffer;
class Usage;

class BufferAddressMgr {
public:
    // Heap memory, and the CPU mapping when the usage has one. On failure
    // everything taken so far is released.
    static int32_t AllocMem(Buffer& buffer, const Usage& usage);

    // Memory from the buffer's pool. On failure everything taken so far is
    // released.
    static int32_t AllocMemFromPool(Buffer& buffer, const Usage& usage, const std::string& name);

    // A pool buffer is refused: mapping the pool's descriptor for it would
    // map the whole pool, not its part.
    static int32_t RequestApva(Buffer& buffer, const Usage& usage);
    static int32_t MapApva(Buffer& buffer);
    static int32_t UnmapApva(Buffer& buffer);

    // A pool buffer is refused, as for RequestApva.
    // Maps on the device of devType, or on the default device when that one is
    // unusable; the address is entered under devType either way. A secure
    // usage gets no mapping. A usage that asks for an AI mapping also gets its
    // NPU addresses on the first request; when they fail, the device mapping
    // this request made is given back.
    static int32_t RequestIova(Buffer& buffer, const Usage& usage, uint32_t devType, uint32_t size);
    static int32_t MapIova(Buffer& buffer, const Usage& usage, uint32_t devType, uint32_t size);
    static int32_t UnmapIova(Buffer& buffer, uint32_t devType);
    // Every mapping MapIova made; the entries of addresses entered from
    // outside and of the NPU stay.
    static int32_t UnmapAllIova(Buffer& buffer);

    // The NPU addresses (types 271 and 272) of a buffer that the workspace can
    // describe: the whole descriptor, from offset 0, of at most 4 GiB.
    static int32_t MapIovaForAi(Buffer& buffer, const Usage& usage, uint32_t devType);
    // Gives the NPU addresses back; a buffer without them makes no call.
    static int32_t UnmapIovaForAi(Buffer& buffer);

    static int32_t RequestPhyAddr(Buffer& buffer, const Usage& usage);
    static int32_t AcquirePhyAddr(Buffer& buffer);

    static int32_t ResetSecMem(Buffer& buffer, const Usage& usage);

    // Mappings first, then descriptors.
    static void ReleaseResource(Buffer& buffer, const Usage& usage);
};

}  // namespace HalCamera

#endif
