// Bytes decoded into a sequence of front door calls on the device simulator
// (allocate, import, pack, clone, split, map on devices, cache by range,
// serialise, convert to a graphics handle, mark attributes, blacken, release)
// with requests failing on purpose. Whatever the
// sequence, once its buffers are dropped no descriptor, device mapping or
// monitor record is left.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ashmem_attr_operator.h"
#include "camera_buffer_log_api.h"
#include "camera_buffer_monitor_api.h"
#include "camera_buffer_operator.h"
#include "camera_handle_adapter.h"
#include "devsim/simulator.h"
#include "fake_camera_buffer.h"
#include "fuzz_input.h"
#include "fuzz_target.h"
#include "log/osa.h"
#include "open_descriptors.h"
#include "owned_import.h"

namespace {

using HalCamera::CameraBufferOperator;
using BufferRef = std::shared_ptr<HalCamera::ICameraBuffer>;

// Choose() picks from these tables with one input byte. Changing the length or order of a table
// changes what existing inputs decode to.
constexpr uint32_t FORMATS[] = {261, 269, 271, 274, 777, 788, 9999};
// CPU, none, contiguous, secure, ISP-NN, raw 10-bit compressed, NPU-mapped.
constexpr uint64_t USAGES[] = {
    0x1, 0x0, 0x1 | (1ULL << 23), 1ULL << 20, 0x1 | (1ULL << 36), 0x1 | 0x3000000, 0x1 | (1ULL << 42)};
constexpr uint32_t DEVICES[] = {255, 256, 257, 258, 263, 270, 271, 272, 273};
// Only requests that acquire fail: a refused release keeps its resource by design.
constexpr DevSim::Request ACQUIRING[] = {DevSim::Request::kHeapAlloc, DevSim::Request::kMapIova,
                                         DevSim::Request::kGetPhys,   DevSim::Request::kMmap,
                                         DevSim::Request::kBufSync,   DevSim::Request::kSyncLocalCache};

// The order is part of the input format: a byte modulo OPERATIONS selects the entry, so 31 % 16 =
// 15 means FAIL. Adding or moving an entry gives saved inputs another meaning.
enum Operation : uint8_t {
    ALLOCATE,
    IMPORT,
    PACK,
    CLONE,
    SPLIT,
    SPLIT_EX,
    MAP_DEVICE,
    PHYSICAL,
    CPU,
    CACHE_RANGE,
    SERIALIZE,
    HANDLE,
    ATTRIBUTES,
    BLACKEN,
    RELEASE,
    FAIL,
    OPERATIONS
};

// The modulo keeps any byte inside the table: 9 with the seven formats gives index 2, which is
// 271. One byte reaches at most 256 entries.
template <typename T, size_t N>
T Choose(CambufFuzz::FuzzInput& input, const T (&table)[N])
{
    return table[input.Take<uint8_t>() % N];
}

// A description the pack takes over, on descriptors of its own.
class Description : public CambufTest::FakeCameraBuffer {};

// Names the descriptors opened since, for the crash report; true when none.
// The library keeps each device node it opened for the process.
bool NoneOpenedSince(const std::map<int, DevSim::InodeId>& before)
{
    bool none = true;
    for (const auto& entry : CambufTest::OpenDescriptors()) {
        auto earlier = before.find(entry.first);
        // The number alone is not enough: a descriptor closed and reopened on another file has the
        // same number but a different inode, and counts as new.
        bool same = earlier != before.end() && earlier->second == entry.second;
        if (!same && !DevSim::Simulator::IsDeviceNode(entry.first)) {
            std::fprintf(stderr, "descriptor left open: %s\n", CambufTest::DescribeDescriptor(entry.first).c_str());
            // The loop goes on after the first find, so the report names each descriptor left
            // open.
            none = false;
        }
    }
    return none;
}

// Each step takes one byte for the slot to act on, one for a second slot and one for the
// operation, then whatever arguments that operation needs. Buffers live in the slots between
// steps, so later steps work on the results of earlier ones, and overwriting a slot drops its
// reference.
void Run(CambufFuzz::FuzzInput& input, DevSim::Simulator& simulator)
{
    std::array<BufferRef, 8> slots;
    std::vector<uint8_t> record;
    DevSim::Request kind = DevSim::Request::kHeapAlloc;
    // The cap of 64 steps bounds the time for a long input; a short one ends the sequence early.
    for (int step = 0; step < 64 && !input.Empty(); ++step) {
        BufferRef& slot = slots[input.Take<uint8_t>() % slots.size()];
        // Both bytes may name the same slot, so an operation can read and replace one buffer.
        // Being a reference, other then shows the new value once slot is assigned.
        const BufferRef& other = slots[input.Take<uint8_t>() % slots.size()];
        switch (static_cast<Operation>(input.Take<uint8_t>() % OPERATIONS)) {
            case ALLOCATE:
                // The modulo gives widths of 0 to 4096 and heights of 0 to 2160, so zero is tried
                // as well.
                slot =
                    CameraBufferOperator::AllocCamBuffer(input.Take<uint16_t>() % 4097, input.Take<uint16_t>() % 2161,
                                                         Choose(input, FORMATS), Choose(input, USAGES), "fuzz");
                break;
            case IMPORT:
                // An empty source empties the target slot here, whereas PACK leaves its slot as it
                // was.
                slot = (other != nullptr) ? CambufTest::ImportOwnDescriptor(other->GetSharedFd(),
                                                                            input.Take<uint32_t>(), "fuzz-import")
                                          : nullptr;
                break;
            case PACK:
                if (other != nullptr) {
                    Description description;
                    description.usage = other->GetUsage();
                    // Size and offset come straight from the input and need not fit the buffer
                    // behind the descriptor.
                    description.size = input.Take<uint32_t>();
                    description.offset = input.Take<uint32_t>();
                    // The pack takes over the descriptor it is given, so it gets a duplicate;
                    // passing the shared one would leave two owners of a single descriptor.
                    description.sharedFd = HalCamera::Os::Osa::Dup(other->GetSharedFd());
                    slot = CameraBufferOperator::PackCamBuffer(description, "fuzz-pack");
                }
                break;
            case CLONE:
                // The source is passed on even when its slot is empty, so the null case is
                // exercised too; the split operations do the same.
                slot = CameraBufferOperator::CloneCamBuffer(other, "fuzz-clone");
                break;
            case SPLIT:
                slot =
                    CameraBufferOperator::SplitCamBuffer(other,
                                                         {1, 1, 261, Choose(input, USAGES), 0, input.Take<uint64_t>(),
                                                          input.Take<uint64_t>(), input.Take<uint32_t>()},
                                                         "fuzz-split");
                break;
            case SPLIT_EX:
                slot = CameraBufferOperator::SplitCamBufferEx(
                    other,
                    {input.Take<uint16_t>(), input.Take<uint16_t>(), Choose(input, FORMATS), Choose(input, USAGES),
                     input.Take<uint64_t>()},
                    "fuzz-split-ex");
                break;
            case MAP_DEVICE:
                // Operations called on the buffer itself need this check, since a slot may be
                // empty. HANDLE and ATTRIBUTES pass the pointer as an argument instead and so also
                // try null.
                if (slot != nullptr) {
                    (void)slot->GetIova(Choose(input, DEVICES), input.Take<uint32_t>(), input.Take<uint8_t>() != 0);
                }
                break;
            case PHYSICAL:
                if (slot != nullptr) {
                    (void)slot->GetPhyAddr();
                }
                break;
            case CPU:
                if (slot != nullptr) {
                    (void)slot->GetApva();
                }
                break;
            case CACHE_RANGE:
                if (slot != nullptr) {
                    // Offset and size are read as full 64-bit values in statements of their own,
                    // so the ranges can lie outside the buffer or overflow when added.
                    uint64_t offset = input.Take<uint64_t>();
                    uint64_t size = input.Take<uint64_t>();
                    (void)((input.Take<uint8_t>() & 1) != 0 ? slot->CacheCleanLocal(offset, size)
                                                            : slot->CacheInvalidateLocal(offset, size));
                }
                break;
            case SERIALIZE:
                if (slot != nullptr) {
                    auto serializer = slot->GetSerializer();
                    uint64_t size = 0;
                    serializer->GetSerializeSize(size);
                    // The modulo keeps the record below 64 MiB whatever size is reported. A larger
                    // report is given a shorter record: 64 MiB plus 5 bytes becomes 5 bytes.
                    record.resize(size % (64 << 20));
                    zk::SerializeInfo info{record.data(), record.size(), input.Take<uint8_t>()};
                    (void)serializer->Serialize(info);
                }
                break;
            case HANDLE:
                (void)HalCamera::CameraHandleAdapter::ConvertHandleFromHalBuffer(slot, "fuzz-handle");
                break;
            case ATTRIBUTES:
                // The modulo limits the cast to the values 0 to 2.
                HalCamera::AshmemAttrOperator::SetFbcType(
                    slot, static_cast<HalCamera::AshmemAttrOperator::FbcType>(input.Take<uint8_t>() % 3));
                HalCamera::AshmemAttrOperator::SetRangeAspect(
                    slot, static_cast<HalCamera::AshmemAttrOperator::RangeAspect>(input.Take<uint8_t>() % 3));
                HalCamera::AshmemAttrOperator::UpdateAshmemAttr(slot, other);
                break;
            case BLACKEN:
                if (slot != nullptr) {
                    slot->BlackenBuffer();
                }
                break;
            case RELEASE:
            // The modulo never yields this value; the label lets the switch name each enumerator.
            case OPERATIONS:
                slot = nullptr;
                break;
            case FAIL:
                kind = Choose(input, ACQUIRING);
                // Only arms the failure, which a request of that kind in a later step then meets.
                // Placing this operation between others is how the input chooses which call fails.
                simulator.FailNextRequest(kind, DevSim::KernelErrno(kind));
                break;
        }
    }
    // A failure armed late may still be waiting. It is cleared before the slots are emptied, so
    // the final releases run without it.
    simulator.ClearFaults();
    for (BufferRef& slot : slots) {
        slot = nullptr;
    }
}

}  // namespace

CAMBUF_FUZZ_TARGET(ApiSequence)
{
    gHalLogLevel = 0;  // failures on purpose would log and dump on every input
    // A new simulator for each input keeps one input's state from the next. It is declared before
    // the buffers and so outlives them.
    DevSim::Simulator simulator;
    {
        // The library opens its device nodes and the attribute page of buffers
        // without their own (a clone's) once for the process.
        BufferRef warm = CameraBufferOperator::AllocCamBuffer(16, 16, 261, 0x1, "fuzz-warm-up");
        // The clone is made only to have its attribute page opened; both buffers are gone at the
        // end of this block.
        BufferRef clone = CameraBufferOperator::CloneCamBuffer(warm, "fuzz-warm-up");
        if (clone != nullptr) {
            (void)clone->GetShareAttrFd();
        }
    }
    // Taken after the warm-up, so what the library keeps open for the process is in the baseline
    // and is not reported as left open by the input.
    std::map<int, DevSim::InodeId> descriptors = CambufTest::OpenDescriptors();
    CambufFuzz::FuzzInput input(data, size);
    Run(input, simulator);
    // Run has emptied its slots by now, so whatever is still counted here and below has outlived
    // its buffer.
    FUZZ_CHECK(NoneOpenedSince(descriptors));
    FUZZ_CHECK(simulator.MappingCount() == 0);
    FUZZ_CHECK(HalCamera::CameraBufferMonitorApi::GetLiveRecords().Total() == 0);
    // Checked beside the number of records, because the byte total could be off even with no
    // record left.
    FUZZ_CHECK(HalCamera::CameraBufferMonitorApi::GetTotalAllocSize() == 0);
    return 0;
}
