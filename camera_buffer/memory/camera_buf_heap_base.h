// Heap settings from the configuration file and the smart-pool parameter,
// and the shared attribute descriptor.
#ifndef CAMERA_BUFFER_MEMORY_CAMERA_BUF_HEAP_BASE_H
#define CAMERA_BUFFER_MEMORY_CAMERA_BUF_HEAP_BASE_H

#include <cstdint>

namespace HalCamera {

class CameraBufHeapBase {
public:
    virtual ~CameraBufHeapBase() = default;
    CameraBufHeapBase(const CameraBufHeapBase&) = delete;
    CameraBufHeapBase& operator=(const CameraBufHeapBase&) = delete;

    uint8_t GetCmaBufSupportValue() const { return m_cmaBufSupport; }
    bool GetSmartPoolEnable() const { return m_smartPoolEnable; }
    bool GetAiCoreUseApVa() const { return m_aiCoreUseApVa; }
    uint8_t GetUseSysCachePgid() const { return m_useSysCachePgid; }

protected:
    // Reads the settings: GetCmaBufSupport, then GetSmartPoolOpt.
    CameraBufHeapBase();

    void GetCmaBufSupport();
    int32_t GetSmartPoolOpt();

    uint8_t m_cmaBufSupport = 0;
    bool m_smartPoolEnable = false;
    bool m_aiCoreUseApVa = false;
    int32_t m_shareAttrFd = -1;
    uint8_t m_useSysCachePgid = 0;
};

}  // namespace HalCamera

#endif
