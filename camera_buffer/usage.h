// The usage word of one buffer and the predicates that decide what the buffer
// needs: heap, mappings, cache maintenance, layout alignment.
#ifndef CAMERA_BUFFER_USAGE_H
#define CAMERA_BUFFER_USAGE_H

#include <cstdint>

#include "camera_buf_info.h"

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
constexpr uint64_t RAW_BITS_MASK = 0x7ULL << 24;
constexpr uint64_t RAW_10_BITS = 1ULL << 24;
constexpr uint64_t RAW_12_BITS = 1ULL << 25;
constexpr uint64_t RAW_14_BITS = 1ULL << 26;
constexpr uint64_t IRIS_DAEMON = 1ULL << 27;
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
constexpr unsigned EXPLICIT_SYS_CACHE_ID_SHIFT = 58;
}  // namespace UsageBit

class Usage {
public:
    explicit Usage(uint64_t usage);
    virtual ~Usage() = default;

    uint64_t GetUsage() const { return m_usage; }
    CameraSysCacheId GetSysCacheId() const { return m_sysCacheId; }

    void SetSysCachePgid();

    bool UsageForSWReadOften() const { return Has(UsageBit::SW_READ_OFTEN); }
    bool UsageForCameraCMA() const { return Has(UsageBit::CAMERA_CMA); }
    bool CheckIsISPNNBuffer() const;
    bool CheckIsSecBuffer() const { return Has(UsageBit::SECURE); }
    bool CheckIsContiguousBuffer() const { return Has(UsageBit::CONTIGUOUS); }
    bool CheckIsCameraHeapOrSystemHeapBuffer() const
    {
        return Has(UsageBit::CAMERA_OR_SYSTEM_A) && Has(UsageBit::CAMERA_OR_SYSTEM_B);
    }
    bool CheackIsSetIRISDeamon() const { return Has(UsageBit::IRIS_DAEMON); }
    uint32_t GetProt() const;
    int32_t GetIspSecMemType(uint32_t& type, uint32_t& extra) const;
    uint32_t GetSysCachePid() const;
    bool CheckIsNeedCacheClean() const;
    bool CheckIsNeedSyncCache() const;
    uint32_t GetSystemCacheFlags() const;
    bool IsNeedApva() const { return !Has(UsageBit::SECURE); }
    bool IsNeedIova() const { return !Has(UsageBit::SECURE); }
    bool IsNeedPhyAddr() const { return Has(UsageBit::SECURE) || Has(UsageBit::CONTIGUOUS); }
    bool UsageForDss() const { return (m_usage & (UsageBit::DSS_OFF_A | UsageBit::CAMERA_OR_SYSTEM_A)) == 0; }
    bool UsageNotAligned() const { return Has(UsageBit::NOT_ALIGNED); }
    bool UsageHeightAligned() const { return Has(UsageBit::HEIGHT_ALIGNED); }
    bool UsageForAlgorithm() const { return Has(UsageBit::ALGORITHM); }
    uint32_t BitFromUsage() const;
    bool IsNeedAiMap() const
    {
        return (m_usage & (UsageBit::AI_MAP | UsageBit::HTS_AI_MAP | UsageBit::MULTI_FRAME_AI_MAP |
                           UsageBit::MODEL_FRAME_AI_MAP)) != 0;
    }
    bool UsageForHtsAiMap() const { return Has(UsageBit::HTS_AI_MAP); }
    bool UsageForMultiFrameAiMap() const { return Has(UsageBit::MULTI_FRAME_AI_MAP); }
    bool UsageForModelFrameAiMap() const { return Has(UsageBit::MODEL_FRAME_AI_MAP); }

private:
    bool Has(uint64_t bit) const { return (m_usage & bit) != 0; }

    uint64_t m_usage;
    CameraSysCacheId m_sysCacheId;
};

}  // namespace HalCamera

#endif
