// The bits of a buffer's 64-bit usage word: which heap its memory comes
// from, which mappings and cache maintenance it gets, how its layout is
// aligned.
#ifndef CAMERA_BUFFER_USAGE_BITS_H
#define CAMERA_BUFFER_USAGE_BITS_H

#include <cstdint>

namespace HalCamera {

// What each bit selects and what it makes the library do. Bits not named
// here change nothing in the library. A buffer without SECURE is mapped for
// the CPU whatever its other bits; the heap is system_heap unless a bit below
// chooses another.
namespace UsageBit {
// The CPU reads it often: the heap's read-often flag, cache maintenance
// (without this bit or SW_ACCESS, CacheInvalidate and CacheClean return
// ERR_CAMERA_BUFFER_INVALID_PARAM: nothing to keep coherent), graphics CPU
// read and write.
constexpr uint64_t SW_READ_OFTEN = 1ULL << 0;
// The CPU touches it: cache maintenance, without the heap flag.
constexpr uint64_t SW_ACCESS = 1ULL << 2;
// Layout: either of bits 4 and 5 turns off the display rule, so rows are no
// longer padded to the alignment unit (unless HEIGHT_ALIGNED).
constexpr uint64_t DSS_OFF_A = 1ULL << 4;
// Heap: with CAMERA_OR_SYSTEM_B, system_heap even for a secure buffer.
// Layout: as DSS_OFF_A. Format 260 is laid out as 269 with this bit.
constexpr uint64_t CAMERA_OR_SYSTEM_A = 1ULL << 5;
// Format 260 is laid out as 269.
constexpr uint64_t FORMAT_260_AS_NV21 = 1ULL << 6;
// Layout: rows of the width's bytes for most codes (not 770 and 771), and no
// row-count padding unless HEIGHT_ALIGNED.
constexpr uint64_t NOT_ALIGNED = 1ULL << 11;
// Layout: rows aligned to 128 bytes, and the algorithm's chroma area for
// 4:2:0 semi-planar codes.
constexpr uint64_t ALGORITHM = 1ULL << 12;
// The buffer holds compressed content: a graphics handle carries the
// compression marker, the attribute region the compressed layout.
constexpr uint64_t QUZO_CONTENT = 1ULL << 14;
// Secure memory: sec_heap with IRIS_DAEMON, else iris_heap, with the secure
// heap flag; no CPU mapping and no device mapping (the driver sets the memory
// up), a physical address on request; SEC_MEM_KIND_MASK says which kind.
constexpr uint64_t SECURE = 1ULL << 20;
// See CAMERA_OR_SYSTEM_A.
constexpr uint64_t CAMERA_OR_SYSTEM_B = 1ULL << 21;
// Contiguous memory: misc_heap, before every other heap choice, and a
// physical address on request (GetPhyAddr; without this bit or SECURE it
// answers 0).
constexpr uint64_t CONTIGUOUS = 1ULL << 23;
// The raw sample bit depth, exactly one of the three: the block size of
// formats 788 to 791, the V4L2 format of the 2-byte raw codes
// (camera_buffer_fourcc.h).
constexpr uint64_t RAW_BITS_MASK = 0x7ULL << 24;
constexpr uint64_t RAW_10_BITS = 1ULL << 24;
constexpr uint64_t RAW_12_BITS = 1ULL << 25;
constexpr uint64_t RAW_14_BITS = 1ULL << 26;
// See SECURE.
constexpr uint64_t IRIS_DAEMON = 1ULL << 27;
// The kind of secure memory handed to the driver when a secure buffer is set up.
constexpr uint64_t SEC_MEM_KIND_MASK = 0x1FULL << 28;
// Layout: two more rows for the fixed-ratio compressed raw codes 778 to 781.
constexpr uint64_t EXTRA_ROWS = 1ULL << 33;
// System cache partitions: the heap's partition flags, the partition woken
// for the buffer and the device mapping's protection.
constexpr uint64_t SYS_CACHE_0 = 1ULL << 34;
constexpr uint64_t SYS_CACHE_1 = 1ULL << 35;
// An ISP neural-network buffer: ispnn_heap (unless an earlier heap choice
// applies), its own system cache partition and device protection.
constexpr uint64_t ISP_NN = 1ULL << 36;
// The heap's camera CMA flag, where the configuration says the platform has
// a camera CMA region.
constexpr uint64_t CAMERA_CMA = 1ULL << 37;
// CacheClean and CacheCleanLocal return ERR_CAMERA_BUFFER_INVALID_PARAM: the
// caller takes the clean on itself. Invalidation is not affected.
constexpr uint64_t NO_CACHE_CLEAN = 1ULL << 38;
// Layout: pad the row count, and start a semi-planar chroma plane after the
// padded luma rows.
constexpr uint64_t HEIGHT_ALIGNED = 1ULL << 39;
// The system cache partition 13 (see SYS_CACHE_0).
constexpr uint64_t SYS_CACHE_PID_13 = 1ULL << 41;
// An NPU mapping beside the first device mapping, of the default kind.
constexpr uint64_t AI_MAP = 1ULL << 42;
// The buffer lives in the system cache: with per-buffer partitions
// configured, no cache maintenance at all (invalidate and clean return
// ERR_CAMERA_BUFFER_INVALID_PARAM) and the heap's in-cache flag.
constexpr uint64_t IN_SYS_CACHE = 1ULL << 43;
// As AI_MAP, of the HTS, multi-frame or model-frame kind.
constexpr uint64_t HTS_AI_MAP = 1ULL << 46;
constexpr uint64_t MULTI_FRAME_AI_MAP = 1ULL << 47;
constexpr uint64_t MODEL_FRAME_AI_MAP = 1ULL << 48;
// With per-buffer partitions configured, the system cache id is the usage's
// bits from EXPLICIT_SYS_CACHE_ID_SHIFT up, instead of SYS_CACHE_0 and on.
constexpr uint64_t EXPLICIT_SYS_CACHE_ID = 1ULL << 57;
// A value shifted by this lands directly above the flag at bit 57. Six bits remain there, so 63 is
// the largest that fits; 5 together with the flag gives 0x1600000000000000.
constexpr unsigned EXPLICIT_SYS_CACHE_ID_SHIFT = 58;
}  // namespace UsageBit

}  // namespace HalCamera

#endif
