// The bits of a buffer's 64-bit usage word: which heap its memory comes
// from, which mappings it gets, how its layout is aligned.
#ifndef CAMERA_BUFFER_USAGE_BITS_H
#define CAMERA_BUFFER_USAGE_BITS_H

#include <cstdint>

namespace HalCamera {

namespace UsageBit {
constexpr uint64_t SW_READ_OFTEN = 1ULL << 0;
constexpr uint64_t SW_ACCESS = 1ULL << 2;
constexpr uint64_t DSS_OFF_A = 1ULL << 4;
constexpr uint64_t CAMERA_OR_SYSTEM_A = 1ULL << 5;
constexpr uint64_t FORMAT_260_AS_NV21 = 1ULL << 6;
constexpr uint64_t NOT_ALIGNED = 1ULL << 11;
constexpr uint64_t ALGORITHM = 1ULL << 12;
constexpr uint64_t QUZO_CONTENT = 1ULL << 14;
constexpr uint64_t SECURE = 1ULL << 20;
constexpr uint64_t CAMERA_OR_SYSTEM_B = 1ULL << 21;
constexpr uint64_t CONTIGUOUS = 1ULL << 23;
// The three RAW values each set one bit of this field, bits 24 to 26, so comparing (usage &
// RAW_BITS_MASK) with one of them for equality also rejects a word that has two set.
constexpr uint64_t RAW_BITS_MASK = 0x7ULL << 24;
constexpr uint64_t RAW_10_BITS = 1ULL << 24;
constexpr uint64_t RAW_12_BITS = 1ULL << 25;
constexpr uint64_t RAW_14_BITS = 1ULL << 26;
constexpr uint64_t IRIS_DAEMON = 1ULL << 27;
// Five bits, 28 to 32, so 0 to 31 once shifted down. The top one lies outside 32 bits: in a
// uint32_t, a field value of 16 would become 0.
constexpr uint64_t SEC_MEM_KIND_MASK = 0x1FULL << 28;
constexpr uint64_t EXTRA_ROWS = 1ULL << 33;
constexpr uint64_t SYS_CACHE_0 = 1ULL << 34;
constexpr uint64_t SYS_CACHE_1 = 1ULL << 35;
constexpr uint64_t ISP_NN = 1ULL << 36;
constexpr uint64_t CAMERA_CMA = 1ULL << 37;
constexpr uint64_t NO_CACHE_CLEAN = 1ULL << 38;
constexpr uint64_t HEIGHT_ALIGNED = 1ULL << 39;
constexpr uint64_t SYS_CACHE_PID_13 = 1ULL << 41;
constexpr uint64_t AI_MAP = 1ULL << 42;
constexpr uint64_t IN_SYS_CACHE = 1ULL << 43;
constexpr uint64_t HTS_AI_MAP = 1ULL << 46;
constexpr uint64_t MULTI_FRAME_AI_MAP = 1ULL << 47;
constexpr uint64_t MODEL_FRAME_AI_MAP = 1ULL << 48;
constexpr uint64_t EXPLICIT_SYS_CACHE_ID = 1ULL << 57;
// A value shifted by this lands directly above the flag at bit 57. Six bits remain there, so 63 is
// the largest that fits; 5 together with the flag gives 0x1600000000000000.
constexpr unsigned EXPLICIT_SYS_CACHE_ID_SHIFT = 58;
}  // namespace UsageBit

}  // namespace HalCamera

#endif
