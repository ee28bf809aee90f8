// The camera buffer driver: one IOMMU address space per device, physical
// addresses, and the secure and system-cache state the commands imply. Each
// device has its own lock; the state shared by all devices has one more.
#ifndef PLATFORM_DEVSIM_CAM_BUF_DRIVER_SIM_H
#define PLATFORM_DEVSIM_CAM_BUF_DRIVER_SIM_H

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "devsim/cam_buf_abi.h"
#include "devsim/simulator.h"
#include "object_table.h"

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

    // One CAM_BUF_IOCTL on device index; 0 or the errno.
    int Handle(uint32_t index, Abi::CamBufRecord* record);

    // The last record of a command as it came in; zero when none came.
    Abi::CamBufRecord LastReceived(Request kind) const;

    std::vector<IommuMapping> Mappings(uint32_t index) const;
    size_t MappingCount() const;

    bool IsSecTaOpen() const;
    InodeId SecBootBuffer(uint32_t secType) const;
    SecureReset LastSecureReset() const;
    SysCacheWakeUp LastWakeUp() const;
    void SetSecMemType(uint32_t type);
    void SetSysCacheSize(uint32_t bytes);
    void SetAnswerZeroAddress(bool on) { m_answerZeroAddress.store(on); }

private:
    struct Mapping {
        IommuMapping info;
        ObjectRef buffer;
        int reference = -1;  // the driver holds the buffer while it is mapped
    };
    struct Device {
        mutable std::mutex mutex;
        bool present = true;
        std::map<uint64_t, Mapping> mappings;  // by iova
    };

    int HandleState(Abi::CamBufRecord* record);
    int MapIova(uint32_t index, Abi::CamBufRecord* record, const ObjectRef& buffer);
    int UnmapIova(uint32_t index, const Abi::CamBufRecord& record, const ObjectRef& buffer);
    int SyncLocalCache(const Abi::CamBufRecord& record, SimObject* buffer);
    int GetPhys(Abi::CamBufRecord* record, SimObject* buffer);
    int ReleaseSecBoot(const Abi::CamBufRecord& record);
    // First free range of the device's address space; 0 when it is full.
    uint64_t FindFreeIova(const Device& device, uint64_t length, uint64_t base) const;

    std::array<Device, kCamDeviceCount> m_devices;
    mutable std::mutex m_stateMutex;  // guards the members below, except m_nextPhys
    bool m_secTaOpen = false;
    std::map<uint32_t, InodeId> m_secBoot;
    SecureReset m_lastReset;
    SysCacheWakeUp m_lastWakeUp;
    uint32_t m_secMemType = 1;
    uint32_t m_sysCacheSize = 0x200000;
    std::atomic<uint64_t> m_nextPhys{0};
    std::atomic<bool> m_answerZeroAddress{false};
    mutable std::mutex m_receivedMutex;
    std::map<Request, Abi::CamBufRecord> m_received;  // guarded by m_receivedMutex
};

}  // namespace Detail
}  // namespace DevSim

#endif
