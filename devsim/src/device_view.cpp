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
    void* bytes = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, rw, 0);
    ::close(rw);
    return bytes == MAP_FAILED ? MappedBytes{} : MappedBytes{static_cast<uint8_t*>(bytes), length};
}

std::unique_ptr<DeviceView> DeviceView::Create(int fd, uint64_t length)
{
    MappedBytes cpu = MappedBytes::SharedOf(fd, length);
    MappedBytes device = MappedBytes::Anonymous(length);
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

bool DeviceView::SameLine(const uint8_t* a, const uint8_t* b, uint64_t line) const
{
    uint64_t at = line * kLine;
    return std::memcmp(a + at, b + at, std::min(kLine, m_length - at)) == 0;
}

// Compared with what the device last got from it, or with what it held when the device wrote it.
bool DeviceView::CpuWroteLocked(uint64_t line) const
{
    const uint8_t* reference = m_deviceWrote[line] != 0 ? m_cpuAtDeviceWrite.Get() : m_device.Get();
    return !SameLine(m_cpu.Get(), reference, line);
}

void DeviceView::CleanLocked(const Lines& lines)
{
    uint64_t begin = lines.first * kLine;
    uint64_t end = std::min(lines.end * kLine, m_length);
    if (m_deviceWroteCount == 0) {
        std::memcpy(m_device.Get() + begin, m_cpu.Get() + begin, end - begin);
        return;
    }
    for (uint64_t line = lines.first; line < lines.end; ++line) {
        if (m_deviceWrote[line] != 0) {
            if (!CpuWroteLocked(line)) {
                continue;
            }
            m_deviceWrote[line] = 0;
            --m_deviceWroteCount;
        }
        uint64_t at = line * kLine;
        std::memcpy(m_device.Get() + at, m_cpu.Get() + at, std::min(kLine, m_length - at));
    }
}

void DeviceView::InvalidateLocked(const Lines& lines)
{
    uint64_t begin = lines.first * kLine;
    uint64_t end = std::min(lines.end * kLine, m_length);
    std::memcpy(m_cpu.Get() + begin, m_device.Get() + begin, end - begin);
    if (m_deviceWroteCount == 0) {
        return;
    }
    for (uint64_t line = lines.first; line < lines.end; ++line) {
        m_deviceWroteCount -= m_deviceWrote[line];
        m_deviceWrote[line] = 0;
    }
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
    CleanLocked(lines);
    // The clean left every line the device did not write equal on both sides.
    if (m_deviceWroteCount != 0) {
        InvalidateLocked(lines);
    }
}

bool DeviceView::DeviceWrite(uint64_t offset, const uint8_t* bytes, uint64_t length)
{
    Lines lines = LinesOf(offset, length);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_cpuAtDeviceWrite.IsValid()) {
        m_cpuAtDeviceWrite = MappedBytes::Anonymous(m_length);
        if (!m_cpuAtDeviceWrite.IsValid()) {
            return false;
        }
    }
    for (uint64_t line = lines.first; line < lines.end; ++line) {
        if (m_deviceWrote[line] == 0) {
            uint64_t at = line * kLine;
            std::memcpy(m_cpuAtDeviceWrite.Get() + at, m_cpu.Get() + at, std::min(kLine, m_length - at));
            m_deviceWrote[line] = 1;
            ++m_deviceWroteCount;
        }
    }
    std::memcpy(m_device.Get() + offset, bytes, length);
    return true;
}

void DeviceView::DeviceRead(uint64_t offset, uint64_t length, uint8_t* out)
{
    Lines lines = LinesOf(offset, length);
    std::lock_guard<std::mutex> lock(m_mutex);
    for (uint64_t line = lines.first; line < lines.end; ++line) {
        m_staleDeviceReads += CpuWroteLocked(line) ? 1 : 0;
    }
    std::memcpy(out, m_device.Get() + offset, length);
}

void DeviceView::CpuRead(uint64_t offset, uint64_t length, uint8_t* out)
{
    Lines lines = LinesOf(offset, length);
    std::lock_guard<std::mutex> lock(m_mutex);
    for (uint64_t line = lines.first; line < lines.end && m_deviceWroteCount != 0; ++line) {
        m_staleCpuReads += (m_deviceWrote[line] != 0 && !CpuWroteLocked(line)) ? 1 : 0;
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
    for (uint64_t line = 0; line < m_deviceWrote.size(); ++line) {
        counts.cpuDirtyLines += CpuWroteLocked(line) ? 1 : 0;
    }
    return counts;
}

}  // namespace Detail
}  // namespace DevSim
