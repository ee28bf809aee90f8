// The device's side of one DMA-buf when the device is not coherent with the
// CPU's caches. The CPU's side is the memory the process maps; this keeps
// beside it the bytes the device sees and, per 64-byte line, which bytes the
// device wrote since the CPU last invalidated the line. Maintenance moves
// whole lines; staleness is judged by the bytes an access covers. The rules
// are the ones simulator.h states for Coherence::kNone.
#ifndef PLATFORM_DEVSIM_DEVICE_VIEW_H
#define PLATFORM_DEVSIM_DEVICE_VIEW_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "devsim/simulator.h"

namespace DevSim {
namespace Detail {

// An anonymous or shared mapping, unmapped with its owner.
class MappedBytes {
public:
    MappedBytes() = default;
    MappedBytes(uint8_t* bytes, size_t length) : m_bytes(bytes), m_length(length) {}
    ~MappedBytes();
    MappedBytes(MappedBytes&& other) noexcept;
    MappedBytes& operator=(MappedBytes&& other) noexcept;
    MappedBytes(const MappedBytes&) = delete;
    MappedBytes& operator=(const MappedBytes&) = delete;

    // length zero-filled bytes; empty when the memory cannot be had.
    static MappedBytes Anonymous(size_t length);
    // The whole of the memfd behind fd, writable whatever fd's access mode.
    static MappedBytes SharedOf(int fd, size_t length);

    uint8_t* Get() const { return m_bytes; }
    bool IsValid() const { return m_bytes != nullptr; }

private:
    uint8_t* m_bytes = nullptr;
    size_t m_length = 0;
};

class DeviceView {
public:
    static constexpr uint64_t kLine = 64;

    // The view of a new buffer: the device sees its zeros, as the CPU does.
    // Null when memory for the copy cannot be had.
    static std::unique_ptr<DeviceView> Create(int fd, uint64_t length);

    // Each covers every line [offset, offset + length) touches; the caller
    // keeps the range inside the buffer.
    void Clean(uint64_t offset, uint64_t length);
    void Invalidate(uint64_t offset, uint64_t length);
    void CleanInvalidate(uint64_t offset, uint64_t length);
    // false when memory for the lines' agreed bytes cannot be had; nothing is written then.
    bool DeviceWrite(uint64_t offset, const uint8_t* bytes, uint64_t length);
    void DeviceRead(uint64_t offset, uint64_t length, uint8_t* out);
    void CpuRead(uint64_t offset, uint64_t length, uint8_t* out);

    CoherenceCounts Counts() const;
    uint64_t StaleDeviceReads() const;
    uint64_t StaleCpuReads() const;
    // The lines both sides wrote: those a maintenance has already settled
    // (the first kKeptHazards), then those still waiting for one.
    std::vector<SharedLineHazard> Hazards() const;
    const uint8_t* CpuBytes() const { return m_cpu.Get(); }

private:
    static constexpr size_t kKeptHazards = 16;

    DeviceView(MappedBytes cpu, MappedBytes device, uint64_t length);

    struct Lines {
        uint64_t first;
        uint64_t end;
    };
    Lines LinesOf(uint64_t offset, uint64_t length) const;
    uint64_t LineBytes(uint64_t line) const;
    // Bit i: byte i of the line, for the bytes of [offset, offset + length) in it.
    static uint64_t CoveredBits(uint64_t line, uint64_t offset, uint64_t length);
    // Bit i: the CPU's byte i differs from the one both sides last agreed on.
    uint64_t CpuDirtyLocked(uint64_t line) const;
    void SettleHazardLocked(uint64_t line, uint64_t cpuDirty);
    void CleanLocked(const Lines& lines);
    void InvalidateLocked(const Lines& lines);

    mutable std::mutex m_mutex;
    const uint64_t m_length;
    MappedBytes m_cpu;     // the memory the CPU sees
    MappedBytes m_device;  // what the device sees
    // Per line the bytes both sides agreed on before the device first wrote
    // it since its last invalidate; made on the first device write.
    MappedBytes m_agreedAtDeviceWrite;
    std::vector<uint64_t> m_deviceWrote;  // per line, a bit per byte the device wrote
    uint64_t m_deviceWroteCount = 0;      // lines with any bit set
    uint64_t m_staleDeviceReads = 0;
    uint64_t m_staleCpuReads = 0;
    uint64_t m_settledHazards = 0;
    std::vector<SharedLineHazard> m_keptHazards;
};

}  // namespace Detail
}  // namespace DevSim

#endif
