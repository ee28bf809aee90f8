/*
 * Keeps two copies of a buffer, the shared memory the CPU maps and a private one for the device,
 * and copies whole 64-byte lines between them on a clean or an invalidate. A mask per line records
 * the bytes the device wrote. CPU writes are not intercepted; they are found by comparing the
 * CPU's line with the bytes both sides last agreed on. Reads judge staleness from these two masks
 * before they copy. Helpers whose names end in Locked expect m_mutex to be held.
 */
#include "device_view.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

namespace DevSim {
namespace Detail {

MappedBytes::~MappedBytes()
{
    if (m_bytes != nullptr) {
        ::munmap(m_bytes, m_length);
    }
}

MappedBytes::MappedBytes(MappedBytes&& other) noexcept
    : m_bytes(std::exchange(other.m_bytes, nullptr)), m_length(std::exchange(other.m_length, 0))
{
}

MappedBytes& MappedBytes::operator=(MappedBytes&& other) noexcept
{
    if (this != &other) {
        // Takes over the old mapping, so it is unmapped when this block ends; without it the
        // assignments below would leak it.
        MappedBytes old(std::move(*this));
        m_bytes = std::exchange(other.m_bytes, nullptr);
        m_length = std::exchange(other.m_length, 0);
    }
    return *this;
}

MappedBytes MappedBytes::Anonymous(size_t length)
{
    // Pages come on first touch: lines the device never wrote cost nothing.
    void* bytes = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return bytes == MAP_FAILED ? MappedBytes{} : MappedBytes{static_cast<uint8_t*>(bytes), length};
}

MappedBytes MappedBytes::SharedOf(int fd, size_t length)
{
    // A read-only or write-only buffer descriptor cannot map for both: open
    // the memfd again for reading and writing.
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    int rw = ::open(self.c_str(), O_RDWR | O_CLOEXEC);
    if (rw < 0) {
        return MappedBytes{};
    }
    // The mapping outlives its descriptor, so rw can be closed whether or not mmap succeeded.
    void* bytes = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, rw, 0);
    ::close(rw);
    return bytes == MAP_FAILED ? MappedBytes{} : MappedBytes{static_cast<uint8_t*>(bytes), length};
}

std::unique_ptr<DeviceView> DeviceView::Create(int fd, uint64_t length)
{
    MappedBytes cpu = MappedBytes::SharedOf(fd, length);
    MappedBytes device = MappedBytes::Anonymous(length);
    // If only one mapping was made, its owner unmaps it on return. A zero length also ends here,
    // because mmap refuses it.
    if (!cpu.IsValid() || !device.IsValid()) {
        return nullptr;
    }
    return std::unique_ptr<DeviceView>(new DeviceView(std::move(cpu), std::move(device), length));
}

DeviceView::DeviceView(MappedBytes cpu, MappedBytes device, uint64_t length)
    : m_length(length), m_cpu(std::move(cpu)), m_device(std::move(device)), m_deviceWrote((length + kLine - 1) / kLine)
{
}

DeviceView::Lines DeviceView::LinesOf(uint64_t offset, uint64_t length) const
{
    if (length == 0) {
        return Lines{0, 0};
    }
    return Lines{offset / kLine, std::min<uint64_t>((offset + length + kLine - 1) / kLine, m_deviceWrote.size())};
}

uint64_t DeviceView::LineBytes(uint64_t line) const
{
    return std::min(kLine, m_length - line * kLine);
}

uint64_t DeviceView::CoveredBits(uint64_t line, uint64_t offset, uint64_t length)
{
    uint64_t lineStart = line * kLine;
    uint64_t first = std::max(offset, lineStart) - lineStart;
    uint64_t end = std::min(offset + length, lineStart + kLine) - lineStart;
    uint64_t width = end - first;
    return (width == kLine ? ~uint64_t{0} : (uint64_t{1} << width) - 1) << first;
}

uint64_t DeviceView::CpuDirtyLocked(uint64_t line) const
{
    // Until the device writes a line, its own copy is the agreed state. Afterwards that copy holds
    // new bytes, so the comparison needs the ones DeviceWrite saved.
    const uint8_t* agreed = m_deviceWrote[line] != 0 ? m_agreedAtDeviceWrite.Get() : m_device.Get();
    uint64_t at = line * kLine;
    const uint8_t* cpu = m_cpu.Get() + at;
    uint64_t bytes = LineBytes(line);
    if (std::memcmp(cpu, agreed + at, bytes) == 0) {
        return 0;
    }
    uint64_t dirty = 0;
    // Compares values, so a CPU write that stored the byte already agreed on does not count as
    // dirty.
    for (uint64_t i = 0; i < bytes; ++i) {
        dirty |= cpu[i] != agreed[at + i] ? uint64_t{1} << i : 0;
    }
    return dirty;
}

// A maintenance of a line both sides wrote keeps one side's bytes and loses
// the other's.
void DeviceView::SettleHazardLocked(uint64_t line, uint64_t cpuDirty)
{
    // Counts every settled hazard, though only the first kKeptHazards are listed. Call it before
    // the line's mask is cleared, since the record copies that mask.
    ++m_settledHazards;
    if (m_keptHazards.size() < kKeptHazards) {
        m_keptHazards.push_back(SharedLineHazard{line, cpuDirty, m_deviceWrote[line]});
    }
}

void DeviceView::CleanLocked(const Lines& lines)
{
    uint64_t begin = lines.first * kLine;
    uint64_t end = std::min(lines.end * kLine, m_length);
    // With no device-written line there is no hazard to look for, so one copy serves the whole
    // range; an empty range copies zero bytes.
    if (m_deviceWroteCount == 0) {
        std::memcpy(m_device.Get() + begin, m_cpu.Get() + begin, end - begin);
        return;
    }
    for (uint64_t line = lines.first; line < lines.end; ++line) {
        if (m_deviceWrote[line] != 0) {
            uint64_t cpuDirty = CpuDirtyLocked(line);
            if (cpuDirty == 0) {
                continue;  // an untouched CPU line has nothing to write back
            }
            SettleHazardLocked(line, cpuDirty);
            // The copy below replaces the device's whole line, including bytes the CPU never
            // changed. Clearing the mask makes m_device the agreed copy again.
            m_deviceWrote[line] = 0;
            --m_deviceWroteCount;
        }
        uint64_t at = line * kLine;
        std::memcpy(m_device.Get() + at, m_cpu.Get() + at, LineBytes(line));
    }
}

void DeviceView::InvalidateLocked(const Lines& lines)
{
    for (uint64_t line = lines.first; line < lines.end && m_deviceWroteCount != 0; ++line) {
        if (m_deviceWrote[line] == 0) {
            continue;
        }
        // Must run before the mask is cleared, because the mask selects which agreed bytes are
        // compared.
        uint64_t cpuDirty = CpuDirtyLocked(line);
        if (cpuDirty != 0) {
            SettleHazardLocked(line, cpuDirty);
        }
        m_deviceWrote[line] = 0;
        --m_deviceWroteCount;
    }
    uint64_t begin = lines.first * kLine;
    uint64_t end = std::min(lines.end * kLine, m_length);
    // Overwrites the CPU's side of every line in the range, so CPU writes not yet cleaned are lost
    // even where the device wrote nothing; those are not counted as hazards.
    std::memcpy(m_cpu.Get() + begin, m_device.Get() + begin, end - begin);
}

void DeviceView::Clean(uint64_t offset, uint64_t length)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    CleanLocked(LinesOf(offset, length));
}

void DeviceView::Invalidate(uint64_t offset, uint64_t length)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    InvalidateLocked(LinesOf(offset, length));
}

void DeviceView::CleanInvalidate(uint64_t offset, uint64_t length)
{
    Lines lines = LinesOf(offset, length);
    std::lock_guard<std::mutex> lock(m_mutex);
    // Cleaning first carries the CPU's writes to the device before the invalidate copies lines
    // back; in the other order they would be lost. Both steps share one lock, so no other
    // operation on the view comes between.
    CleanLocked(lines);
    // The clean left every line the device did not write equal on both sides.
    if (m_deviceWroteCount != 0) {
        InvalidateLocked(lines);
    }
}

bool DeviceView::DeviceWrite(uint64_t offset, const uint8_t* bytes, uint64_t length)
{
    if (length == 0) {
        return true;
    }
    Lines lines = LinesOf(offset, length);
    std::lock_guard<std::mutex> lock(m_mutex);
    // Made before any mask or byte changes, so a failure leaves the view as it was.
    if (!m_agreedAtDeviceWrite.IsValid()) {
        m_agreedAtDeviceWrite = MappedBytes::Anonymous(m_length);
        if (!m_agreedAtDeviceWrite.IsValid()) {
            return false;
        }
    }
    for (uint64_t line = lines.first; line < lines.end; ++line) {
        // Saves only on the first write since the mask was cleared; saving again would record the
        // device's own bytes as agreed and hide CPU changes.
        if (m_deviceWrote[line] == 0) {
            // Until this write the device's line is what both sides last agreed on.
            uint64_t at = line * kLine;
            std::memcpy(m_agreedAtDeviceWrite.Get() + at, m_device.Get() + at, LineBytes(line));
            ++m_deviceWroteCount;
        }
        m_deviceWrote[line] |= CoveredBits(line, offset, length);
    }
    // Has to follow the loop, which saves the old contents of these lines.
    std::memcpy(m_device.Get() + offset, bytes, length);
    return true;
}

// Stale: a byte read that the CPU wrote and the device did not get.
void DeviceView::DeviceRead(uint64_t offset, uint64_t length, uint8_t* out)
{
    if (length == 0) {
        return;
    }
    Lines lines = LinesOf(offset, length);
    std::lock_guard<std::mutex> lock(m_mutex);
    for (uint64_t line = lines.first; line < lines.end; ++line) {
        // Bytes the device wrote itself are left out, since it reads its own value there. The
        // counter rises by at most one per line, however many stale bytes the read covers.
        uint64_t cpuOnly = CpuDirtyLocked(line) & ~m_deviceWrote[line];
        m_staleDeviceReads += (cpuOnly & CoveredBits(line, offset, length)) != 0 ? 1 : 0;
    }
    std::memcpy(out, m_device.Get() + offset, length);
}

// Stale: a byte read that the device wrote and the CPU's line still holds from before.
void DeviceView::CpuRead(uint64_t offset, uint64_t length, uint8_t* out)
{
    if (length == 0) {
        return;
    }
    Lines lines = LinesOf(offset, length);
    std::lock_guard<std::mutex> lock(m_mutex);
    for (uint64_t line = lines.first; line < lines.end && m_deviceWroteCount != 0; ++line) {
        if (m_deviceWrote[line] == 0) {
            continue;
        }
        // Bytes the CPU has since changed are left out, as it then reads its own value.
        uint64_t deviceOnly = m_deviceWrote[line] & ~CpuDirtyLocked(line);
        m_staleCpuReads += (deviceOnly & CoveredBits(line, offset, length)) != 0 ? 1 : 0;
    }
    std::memcpy(out, m_cpu.Get() + offset, length);
}

CoherenceCounts DeviceView::Counts() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    CoherenceCounts counts;
    counts.modelled = true;
    counts.staleDeviceReads = m_staleDeviceReads;
    counts.staleCpuReads = m_staleCpuReads;
    counts.deviceWrittenLines = m_deviceWroteCount;
    counts.sharedLineHazards = m_settledHazards;
    // Compares every line of the buffer, so the cost grows with its length. Hazards still waiting
    // for a maintenance are added to the settled ones.
    for (uint64_t line = 0; line < m_deviceWrote.size(); ++line) {
        bool cpuDirty = CpuDirtyLocked(line) != 0;
        counts.cpuDirtyLines += cpuDirty ? 1 : 0;
        counts.sharedLineHazards += cpuDirty && m_deviceWrote[line] != 0 ? 1 : 0;
    }
    return counts;
}

uint64_t DeviceView::StaleDeviceReads() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_staleDeviceReads;
}

uint64_t DeviceView::StaleCpuReads() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_staleCpuReads;
}

std::vector<SharedLineHazard> DeviceView::Hazards() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<SharedLineHazard> hazards = m_keptHazards;
    // Waiting hazards are appended to the copy only, so repeated calls do not accumulate them. The
    // list can be shorter than the count in Counts, because settled hazards beyond the kept ones
    // are missing.
    for (uint64_t line = 0; line < m_deviceWrote.size() && m_deviceWroteCount != 0; ++line) {
        uint64_t cpuDirty = m_deviceWrote[line] != 0 ? CpuDirtyLocked(line) : 0;
        if (cpuDirty != 0) {
            hazards.push_back(SharedLineHazard{line, cpuDirty, m_deviceWrote[line]});
        }
    }
    return hazards;
}

}  // namespace Detail
}  // namespace DevSim
