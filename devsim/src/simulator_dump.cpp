// The Simulator's dump: what a test prints when a check about buffers fails.
#include <cinttypes>
#include <cstdio>
#include <mutex>
#include <string>

#include "coherence_model.h"
#include "device_view.h"
#include "devsim/simulator.h"
#include "object_table.h"

namespace DevSim {

namespace {

// The first and last byte of the buffer a line's bits stand for.
std::string ByteSpan(uint64_t line, uint64_t bits)
{
    uint64_t first = line * Detail::DeviceView::kLine + static_cast<uint64_t>(__builtin_ctzll(bits));
    uint64_t last = line * Detail::DeviceView::kLine + 63 - static_cast<uint64_t>(__builtin_clzll(bits));
    return std::to_string(first) + "-" + std::to_string(last);
}

// The two buffers are known here only by their bytes: the CPU's writer and the device's.
std::string HazardLine(const SharedLineHazard& hazard)
{
    return "  shared-line hazard: line " + std::to_string(hazard.line) + ", the CPU's buffer wrote bytes " +
           ByteSpan(hazard.line, hazard.cpuBytes) + ", the device's buffer wrote bytes " +
           ByteSpan(hazard.line, hazard.deviceBytes);
}

std::string BufferLine(Detail::SimObject& buffer)
{
    // Each snprintf stops at this size and still terminates the text, so a long name shortens the
    // line instead of overrunning it.
    char text[256] = {};
    {
        // The lock covers only the record's fields; the block ends before the view is asked, so
        // the record's mutex is not held during the view's calls.
        std::lock_guard<std::mutex> lock(buffer.state.mutex);
        std::snprintf(text, sizeof(text),
                      "dmabuf ino %" PRIu64 " heap %s size %" PRIu64 " name \"%s\" syncs %" PRIu64
                      " range syncs %" PRIu64,
                      buffer.id.ino, buffer.heap.c_str(), buffer.length, buffer.state.name.c_str(),
                      buffer.state.syncCount, buffer.state.localSyncCount);
    }
    // The text is copied out here because the same array is filled again for the view's counts.
    std::string line = text;
    if (buffer.view != nullptr) {
        CoherenceCounts counts = buffer.view->Counts();
        std::snprintf(text, sizeof(text),
                      " | stale device reads %" PRIu64 " stale cpu reads %" PRIu64 " cpu-dirty lines %" PRIu64
                      " device-written lines %" PRIu64 " shared-line hazards %" PRIu64,
                      counts.staleDeviceReads, counts.staleCpuReads, counts.cpuDirtyLines, counts.deviceWrittenLines,
                      counts.sharedLineHazards);
        line += text;
        // Counts and hazards are fetched by separate calls, so with requests still running the
        // list may not match the number printed before it.
        for (const SharedLineHazard& hazard : buffer.view->Hazards()) {
            line += "\n" + HazardLine(hazard);
        }
    }
    return line;
}

}  // namespace

std::string Simulator::Dump() const
{
    // The list is a snapshot whose references keep the buffers alive while they are printed,
    // though each line shows its buffer at a slightly different moment.
    std::vector<Detail::ObjectRef> buffers = Detail::ObjectTable::Get().Buffers();
    std::string dump = "devsim: " + std::to_string(buffers.size()) + " DMA-bufs, coherence " +
                       (Detail::CoherenceModel::IsOn() ? "none" : "full") + "\n";
    for (const Detail::ObjectRef& buffer : buffers) {
        dump += BufferLine(*buffer) + "\n";
    }
    return dump;
}

}  // namespace DevSim
