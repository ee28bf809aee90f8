// The Simulator's device-coherence members.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "coherence_model.h"
#include "device_view.h"
#include "devsim/simulator.h"
#include "object_table.h"

namespace DevSim {

using Detail::CoherenceModel;
using Detail::DeviceView;
using Detail::ObjectRef;
using Detail::ObjectTable;

namespace {

ObjectRef FindBuffer(int fd)
{
    return ObjectTable::Get().FindBufferByDescriptorInode(fd);
}

// The memory itself, as a coherent device reaches it, whatever fd's access
// mode: read into readInto, or write what writeFrom holds.
bool AccessMemory(int fd, uint64_t offset, uint64_t length, uint8_t* readInto, const uint8_t* writeFrom)
{
    // An empty access succeeds before any mapping is tried: at offset 0 the size would be 0, which
    // cannot be mapped.
    if (length == 0) {
        return true;
    }
    // The mapping is sized from the object's start, so offset can be added to its address
    // directly: offset 4096 and length 16 ask for 4112 bytes. Callers check Holds first, which
    // keeps the sum from wrapping.
    Detail::MappedBytes memory = Detail::MappedBytes::SharedOf(fd, offset + length);
    if (!memory.IsValid()) {
        return false;
    }
    if (readInto != nullptr) {
        std::memcpy(readInto, memory.Get() + offset, length);
    } else if (writeFrom != nullptr) {
        std::memcpy(memory.Get() + offset, writeFrom, length);
    }
    return true;
}

enum class Reader { kDevice, kCpu };

// The reader matters only when the buffer has an active view; without one, device and CPU read the
// same memory. An empty result stands for a failure as well as for a length of 0.
std::vector<uint8_t> Read(int fd, uint64_t offset, uint64_t length, Reader reader)
{
    ObjectRef buffer = FindBuffer(fd);
    // The range is checked before the vector is sized, so a huge length is refused instead of
    // allocated. In a buffer of 4096 bytes, offset 4090 takes a length of 6 but not 7.
    if (buffer == nullptr || !buffer->Holds(offset, length)) {
        return {};
    }
    std::vector<uint8_t> bytes(length);
    DeviceView* view = CoherenceModel::ActiveView(*buffer);
    if (view == nullptr) {
        return AccessMemory(fd, offset, length, bytes.data(), nullptr) ? bytes : std::vector<uint8_t>{};
    }
    if (reader == Reader::kDevice) {
        view->DeviceRead(offset, length, bytes.data());
    } else {
        view->CpuRead(offset, length, bytes.data());
    }
    return bytes;
}

}  // namespace

void Simulator::SetCoherence(Coherence mode)
{
    CoherenceModel::Set(mode);
}

Coherence Simulator::GetCoherence() const
{
    return CoherenceModel::Get();
}

// The whole range must lie inside the buffer, or nothing is written and the result is false. With
// an active view the write goes through it, so that the view can tell the device's bytes from the
// CPU's; otherwise it lands in the shared memory.
bool Simulator::DeviceWrite(int fd, uint64_t offset, const std::vector<uint8_t>& bytes)
{
    ObjectRef buffer = FindBuffer(fd);
    if (buffer == nullptr || !buffer->Holds(offset, bytes.size())) {
        return false;
    }
    DeviceView* view = CoherenceModel::ActiveView(*buffer);
    if (view == nullptr) {
        return AccessMemory(fd, offset, bytes.size(), nullptr, bytes.data());
    }
    return view->DeviceWrite(offset, bytes.data(), bytes.size());
}

std::vector<uint8_t> Simulator::DeviceRead(int fd, uint64_t offset, uint64_t length)
{
    return Read(fd, offset, length, Reader::kDevice);
}

std::vector<uint8_t> Simulator::CpuRead(int fd, uint64_t offset, uint64_t length)
{
    return Read(fd, offset, length, Reader::kCpu);
}

CoherenceCounts Simulator::CoherenceOf(int fd) const
{
    ObjectRef buffer = FindBuffer(fd);
    // The count members ask only whether the buffer has a view, not whether that view is active as
    // reads and writes do. A buffer without one reports zeros.
    return buffer != nullptr && buffer->view != nullptr ? buffer->view->Counts() : CoherenceCounts{};
}

uint64_t Simulator::StaleDeviceReads(int fd) const
{
    ObjectRef buffer = FindBuffer(fd);
    return buffer != nullptr && buffer->view != nullptr ? buffer->view->StaleDeviceReads() : 0;
}

uint64_t Simulator::StaleCpuReads(int fd) const
{
    ObjectRef buffer = FindBuffer(fd);
    return buffer != nullptr && buffer->view != nullptr ? buffer->view->StaleCpuReads() : 0;
}

std::vector<uintptr_t> Simulator::DeviceViewStarts()
{
    std::vector<uintptr_t> starts;
    // The returned vector holds a reference to each buffer, so the views stay alive through the
    // loop even if descriptors are closed meanwhile.
    for (const ObjectRef& buffer : ObjectTable::Get().Buffers()) {
        if (buffer->view != nullptr) {
            starts.push_back(reinterpret_cast<uintptr_t>(buffer->view->CpuBytes()));
        }
    }
    // Buffers come ordered by inode, so the addresses need their own sort.
    std::sort(starts.begin(), starts.end());
    return starts;
}

}  // namespace DevSim
