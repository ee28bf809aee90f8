// The Simulator's device-coherence members.
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "coherence_model.h"
#include "devsim/simulator.h"
#include "object_table.h"

namespace DevSim {

using Detail::CoherenceModel;
using Detail::DeviceView;
using Detail::ObjectRef;
using Detail::ObjectTable;

namespace {

// Found by inode, as every inspection, so any descriptor of the buffer names it.
ObjectRef FindBuffer(int fd)
{
    InodeId id = IdOf(fd);
    ObjectRef object = id.IsValid() ? ObjectTable::Get().FindByInode(id) : nullptr;
    return object != nullptr && object->IsBuffer() ? object : nullptr;
}

bool Inside(const Detail::SimObject& buffer, uint64_t offset, uint64_t length)
{
    // Subtracting avoids the overflow that offset + length could have. In a 4096-byte buffer,
    // offset 4000 with length 200 fails because only 96 bytes remain, while offset 4096 with
    // length 0 passes.
    return offset <= buffer.length && length <= buffer.length - offset;
}

// The memory itself, as a coherent device reaches it, whatever fd's access
// mode: read into readInto, or write what writeFrom holds.
bool AccessMemory(int fd, uint64_t offset, uint64_t length, uint8_t* readInto, const uint8_t* writeFrom)
{
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    // Opening through /proc gives a separate open file description with read and write access, so
    // a read-only fd still works and its own file position is not moved.
    int rw = ::open(self.c_str(), O_RDWR | O_CLOEXEC);
    if (rw < 0) {
        return false;
    }
    uint64_t done = 0;
    // Short transfers continue where they stopped. A zero length skips the loop, so the null
    // pointer an empty vector may supply is not taken as the sign for reading.
    while (done < length) {
        off_t at = static_cast<off_t>(offset + done);
        ssize_t n = writeFrom != nullptr ? ::pwrite(rw, writeFrom + done, length - done, at)
                                         : ::pread(rw, readInto + done, length - done, at);
        // End of file or an error ends the loop, and the final comparison then reports failure.
        if (n <= 0) {
            break;
        }
        done += static_cast<uint64_t>(n);
    }
    ::close(rw);
    return done == length;
}

enum class Reader { kDevice, kCpu };

std::vector<uint8_t> Read(int fd, uint64_t offset, uint64_t length, Reader reader)
{
    ObjectRef buffer = FindBuffer(fd);
    if (buffer == nullptr || !Inside(*buffer, offset, length)) {
        // An empty result means failure, but a request for zero bytes gives the same, so callers
        // cannot tell the two apart.
        return {};
    }
    std::vector<uint8_t> bytes(length);
    DeviceView* view = CoherenceModel::ActiveView(*buffer);
    // Without an active view the device and the CPU share the same memory, and the reader makes no
    // difference. With one, each side reads through its own method of the view and may get
    // different bytes.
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

bool Simulator::DeviceWrite(int fd, uint64_t offset, const std::vector<uint8_t>& bytes)
{
    ObjectRef buffer = FindBuffer(fd);
    // A write that would cross the end is refused whole; nothing is written up to the boundary.
    if (buffer == nullptr || !Inside(*buffer, offset, bytes.size())) {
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
    // Asks the buffer's view directly and not ActiveView, so the counts depend only on whether a
    // view exists. Without one, all counters have their default values.
    return buffer != nullptr && buffer->view != nullptr ? buffer->view->Counts() : CoherenceCounts{};
}

uint64_t Simulator::StaleDeviceReads(int fd) const
{
    return CoherenceOf(fd).staleDeviceReads;
}

uint64_t Simulator::StaleCpuReads(int fd) const
{
    return CoherenceOf(fd).staleCpuReads;
}

bool Simulator::IsDeviceViewMapping(uintptr_t start)
{
    for (const ObjectRef& buffer : ObjectTable::Get().Buffers()) {
        // Matches only the exact start of a view's CPU bytes; an address further inside gives
        // false.
        if (buffer->view != nullptr && reinterpret_cast<uintptr_t>(buffer->view->CpuBytes()) == start) {
            return true;
        }
    }
    return false;
}

}  // namespace DevSim
