// The camera buffer driver: one IOMMU address space per device, physical
// addresses, and the secure and system-cache state the commands imply.
#ifndef PLATFORM_DEVSIM_CAM_BUF_DRIVER_SIM_H
#define PLATFORM_DEVSIM_CAM_BUF_DRIVER_SIM_H

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "devsim/cam_buf_abi.h"
#include "devsim/simulator.h"
#include "dma_heap_sim.h"

namespace DevSim {
namespace Detail {

// The request kind of a driver command; false for command 2 and unknown ones.
bool CommandRequest(uint32_t command, Request* kind);

class CamBufDriverSim {
public:
    CamBufDriverSim() = default;
    ~CamBufDriverSim();
    CamBufDriverSim(const CamBufDriverSim&) = delete;
    CamBufDriverSim& operator=(const CamBufDriverSim&) = delete;

    // Forgets every mapping (closing the buffer references they hold) and
    // every state.
    void Reset();

    void SetPresent(uint32_t index, bool present);
    bool IsPresent(uint32_t index) const;

    // One CAM_BUF_IOCTL on device index; 0 or the errno. shareFd is resolved
    // against heaps.
    int Handle(uint32_t index, Abi::CamBufRecord* record, DmaHeapSim* heaps);

    // The last record of a command as it came in; zero when none came.
    Abi::CamBufRecord LastReceived(Request kind) const;

    std::vector<IommuMapping> Mappings(uint32_t index) const;
    size_t MappingCount() const;

    bool IsSecTaOpen() const { return m_secTaOpen; }
    InodeId SecBootBuffer(uint32_t secType) const;
    SecureReset LastSecureReset() const { return m_lastReset; }
    SysCacheWakeUp LastWakeUp() const { return m_lastWakeUp; }
    void SetSecMemType(uint32_t type) { m_secMemType = type; }
    void SetSysCacheSize(uint32_t bytes) { m_sysCacheSize = bytes; }
    void SetAnswerZeroAddress(bool on) { m_answerZeroAddress = on; }

private:
    struct Mapping {
        IommuMapping info;
        int reference = -1;  // the driver holds the buffer while it is mapped
    };
    struct Device {
        bool present = true;
        std::map<uint64_t, Mapping> mappings;  // by iova
    };

    int MapIova(uint32_t index, Abi::CamBufRecord* record, const InodeId& id, const BufferRecord& buffer);
    int UnmapIova(uint32_t index, const Abi::CamBufRecord& record, const InodeId& id);
    int SyncLocalCache(const Abi::CamBufRecord& record, BufferRecord* buffer);
    int GetPhys(Abi::CamBufRecord* record, BufferRecord* buffer);
    int ReleaseSecBoot(const Abi::CamBufRecord& record, DmaHeapSim* heaps);
    // First free range of the device's address space; 0 when it is full.
    uint64_t FindFreeIova(const Device& device, uint64_t length, uint64_t base) const;

    std::array<Device, kCamDeviceCount> m_devices;
    bool m_secTaOpen = false;
    std::map<uint32_t, InodeId> m_secBoot;
    SecureReset m_lastReset;
    SysCacheWakeUp m_lastWakeUp;
    uint32_t m_secMemType = 1;
    uint32_t m_sysCacheSize = 0x200000;
    uint64_t m_nextPhys = 0;
    bool m_answerZeroAddress = false;
    std::map<Request, Abi::CamBufRecord> m_received;
};

}  // namespace Detail
}  // namespace DevSim

#endif
