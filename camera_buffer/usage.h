// The usage word of one buffer and the predicates that decide what the buffer
// needs: heap, mappings, cache maintenance, layout alignment.
#ifndef CAMERA_BUFFER_USAGE_H
#define CAMERA_BUFFER_USAGE_H

#include <cstdint>

#include "camera_buf_info.h"
#include "camera_buffer_usage.h"

namespace HalCamera {

// No method changes the usage word after construction; only SetSysCachePgid updates the cache id
// derived from it.
class Usage {
public:
    explicit Usage(uint64_t usage);
    virtual ~Usage() = default;

    uint64_t GetUsage() const { return m_usage; }
    CameraSysCacheId GetSysCacheId() const { return m_sysCacheId; }

    // Can be called again to choose the id under the current heap setting. If that setting is off
    // or no bit selects an id, the previous id stays; it is not put back to NONE.
    void SetSysCachePgid();

    bool UsageForSWReadOften() const { return Has(UsageBit::SW_READ_OFTEN); }
    bool UsageForCameraCMA() const { return Has(UsageBit::CAMERA_CMA); }
    bool CheckIsISPNNBuffer() const;
    bool CheckIsSecBuffer() const { return Has(UsageBit::SECURE); }
    bool CheckIsContiguousBuffer() const { return Has(UsageBit::CONTIGUOUS); }
    bool CheckIsCameraHeapOrSystemHeapBuffer() const
    {
        // Two separate tests, because Has with both bits in one mask would accept either of them.
        return Has(UsageBit::CAMERA_OR_SYSTEM_A) && Has(UsageBit::CAMERA_OR_SYSTEM_B);
    }
    bool CheackIsSetIRISDeamon() const { return Has(UsageBit::IRIS_DAEMON); }
    uint32_t GetProt() const;
    int32_t GetIspSecMemType(uint32_t& type, uint32_t& extra) const;
    uint32_t GetSysCachePid() const;
    bool CheckIsNeedCacheClean() const;
    bool CheckIsNeedSyncCache() const;
    uint32_t GetSystemCacheFlags() const;
    // Secure buffers get neither a CPU nor a device mapping and are reached by physical address
    // instead. A contiguous buffer that is not secure needs all three.
    bool IsNeedApva() const { return !Has(UsageBit::SECURE); }
    bool IsNeedIova() const { return !Has(UsageBit::SECURE); }
    bool IsNeedPhyAddr() const { return Has(UsageBit::SECURE) || Has(UsageBit::CONTIGUOUS); }
    // True when both bits are clear, so a usage word of 0 counts as display use.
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
    // True on any overlap, so a mask of several bits matches when just one of them is set.
    bool Has(uint64_t bit) const { return (m_usage & bit) != 0; }

    uint64_t m_usage;
    CameraSysCacheId m_sysCacheId;
};

}  // namespace HalCamera

#endif
