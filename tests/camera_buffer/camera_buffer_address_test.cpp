/*
 * Checks the device, CPU and physical addresses that own, packed, cloned and split buffers report.
 * The tests build buffers through CameraBufferOperator, ask them for addresses, and compare the
 * answers with the mappings and requests the simulator has counted. A split buffer answers with
 * its root's address plus the offsets along the chain, so several tests look at the root after
 * asking the child. Most mapping counts are absolute, so a test must start with no mapping, and an
 * extra request placed before a count changes what it expects.
 */
#include <atomic>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "front_door_fixture.h"

namespace CambufTest {
namespace {

using HalCamera::CameraBufferOperator;

// The type GetIovaSize maps for; its mappings are found at index 0 in the simulator.
constexpr uint32_t DEFAULT_DEVICE = 256;
constexpr uint32_t ISP_DEVICE = 258;

using AddressTest = FrontDoorTest;

TEST_F(AddressTest, DeviceAddressIsMappedOnceOnFirstRequestAndOnlyWhenAllowed)
{
    BufferRef buffer = Rgba(64);
    // With the last argument false the call is only a lookup: it returns 0 and must leave no
    // mapping behind.
    EXPECT_EQ(buffer->GetIova(ISP_DEVICE, 0, false), 0u);
    EXPECT_EQ(Sim().MappingCount(), 0u);

    uint64_t iova = buffer->GetIova(ISP_DEVICE, static_cast<uint32_t>(buffer->GetSize()), true);
    ASSERT_NE(iova, 0u);
    // The size differs from the first request, yet the address is the same: an existing mapping is
    // found by device type, not by size.
    EXPECT_EQ(buffer->GetIova(ISP_DEVICE, 0, true), iova);
    EXPECT_EQ(buffer->GetIova(ISP_DEVICE, 0, false), iova);
    EXPECT_EQ(Sim().MappingCount(), 1u);

    EXPECT_EQ(buffer->GetIovaSize(), buffer->GetSize());
    EXPECT_EQ(Sim().MappingCount(), 2u);  // the size is the default device's mapping
    EXPECT_NE(buffer->GetIova(DEFAULT_DEVICE, 0, false), 0u);
}

TEST_F(AddressTest, DeviceTypesOutsideTheCameraRangeOrFromTheNpuAreNeverMappedHere)
{
    BufferRef buffer = Rgba(64);
    // 255 and 273 are the neighbours just outside the accepted types 256 to 272; 0 and the largest
    // value cover the far ends.
    for (uint32_t devType : {255u, 273u, 0u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(devType);
        // Cleared for each type, so that a line logged for an earlier type cannot satisfy the
        // check for this one.
        m_log.Clear();
        EXPECT_EQ(buffer->GetIova(devType, 0, true), 0u);
        EXPECT_TRUE(m_log.Contains("GetIova<136>: [CBA]Invalid request for iova, please check!"));
    }
    // The NPU types of a buffer that the NPU does not read: no camera mapping stands in for them.
    for (uint32_t devType : {271u, 272u}) {
        SCOPED_TRACE(devType);
        EXPECT_EQ(buffer->GetIova(devType, 0, true), 0u);
    }
    // Has to come before the request for 270, which does create a mapping.
    EXPECT_EQ(Sim().MappingCount(), 0u);
    EXPECT_NE(buffer->GetIova(270, 0, true), 0u);  // a camera type without a device of its own maps too
}

// 270 has no device of its own: its mapping is made on the default device and
// entered under 270, and the default device's own request maps again. Were the
// one address entered under both, the release would unmap it twice.
TEST_F(AddressTest, TheTypeWithoutADeviceMapsOnTheDefaultDeviceUnderItsOwnType)
{
    // Logged each time a device is looked up for 270, so its count shows how often that lookup
    // took place: once for the map, and once more for the release.
    const std::string noDeviceLine = "CheckMapIsValid<116>: [CBA]find device type(270) failed!";
    BufferRef buffer = Rgba(64);
    uint64_t none = buffer->GetIova(HalCamera::CAMERA_DEVICE_NONE, 0, true);
    ASSERT_NE(none, 0u);
    ASSERT_EQ(Sim().Mappings(0).size(), 1u);
    EXPECT_EQ(Sim().Mappings(0)[0].iova, none);
    EXPECT_EQ(buffer->GetIova(HalCamera::CAMERA_DEVICE_NONE, 0, false), none);
    EXPECT_EQ(buffer->GetIova(DEFAULT_DEVICE, 0, false), 0u) << "entered under 270 only";
    EXPECT_EQ(m_log.Count(noDeviceLine), 1u);

    // GetIovaSize finds nothing entered under the default type, so it maps there itself and the
    // device ends up with two separate addresses.
    EXPECT_EQ(buffer->GetIovaSize(), buffer->GetSize());
    EXPECT_EQ(Sim().Mappings(0).size(), 2u) << "the default device maps the buffer again";
    uint64_t own = buffer->GetIova(DEFAULT_DEVICE, 0, false);
    EXPECT_NE(own, 0u);
    EXPECT_NE(own, none);

    // Counted before the release, so the difference of 2 covers just the two addresses this buffer
    // holds.
    uint64_t unmapsBefore = Sim().RequestCount(DevSim::Request::kUnmapIova);
    buffer.reset();
    EXPECT_EQ(Sim().RequestCount(DevSim::Request::kUnmapIova) - unmapsBefore, 2u);
    EXPECT_EQ(Sim().MappingCount(), 0u);
    EXPECT_FALSE(m_log.Contains("UnmapIova<343>")) << "each address is unmapped once";
    EXPECT_EQ(m_log.Count(noDeviceLine), 2u) << "the release chooses the device as the map did";
}

TEST_F(AddressTest, AnAddressEnteredFromOutsideIsKeptOnlyForTheSpecialType)
{
    BufferRef buffer = Rgba(64);
    // For type 257 even a request that allows mapping yields 0 until an address has been entered.
    EXPECT_EQ(buffer->GetIova(257, 0, true), 0u);
    buffer->SetSpecialIova(DEFAULT_DEVICE, 0x5000);
    EXPECT_EQ(buffer->GetIova(DEFAULT_DEVICE, 0, false), 0u);
    buffer->SetSpecialIova(257, 0x5000);
    EXPECT_EQ(buffer->GetIova(257, 0, false), 0x5000u);

    // The region is given 0x9000 of its own, so it answers with that plus its offset and not with
    // the 0x5000 entered on its parent.
    BufferRef region = CameraBufferOperator::SplitCamBuffer(buffer, Region(PAGE, PAGE, 0x9000), "Region");
    EXPECT_EQ(region->GetIova(257, 0, true), 0x9000u + PAGE);
    EXPECT_EQ(Sim().MappingCount(), 0u);
}

TEST_F(AddressTest, ACloneDescribesTheSameBytesAsItsParent)
{
    BufferRef source = Rgba(64);
    // Packed at a nonzero offset, so a clone that dropped the offset would differ in both its CPU
    // and its device address.
    BufferRef packed = CameraBufferOperator::PackCamBuffer(Description::Of(source, PAGE, 2 * PAGE), "Packed");
    BufferRef clone = CameraBufferOperator::CloneCamBuffer(packed, "Clone");
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetOffset(), packed->GetOffset());
    EXPECT_EQ(clone->GetSharedFd(), packed->GetSharedFd());
    EXPECT_EQ(clone->GetApva(), packed->GetApva());
    uint64_t iova = packed->GetIova(ISP_DEVICE, 0, true);
    ASSERT_NE(iova, 0u);
    EXPECT_EQ(clone->GetIova(ISP_DEVICE, 0, true), iova);
}

// Offsets add up along the chain, and each buffer reports where its bytes
// sit inside the descriptor.
TEST_F(AddressTest, ASplitOfASplitAsksItsAncestorsWithoutWaitingOnItself)
{
    // The child starts one page into a parent that itself starts one page into the root, hence 2 *
    // PAGE everywhere below.
    BufferRef grand = Rgba(64);
    BufferRef parent = CameraBufferOperator::SplitCamBuffer(grand, Region(PAGE, 3 * PAGE), "Parent");
    BufferRef child = CameraBufferOperator::SplitCamBuffer(parent, Region(PAGE, PAGE), "Child");
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->GetOffset(), 2 * PAGE);
    EXPECT_EQ(child->GetApva(), Bytes(grand) + 2 * PAGE);

    uint64_t childIova = child->GetIova(ISP_DEVICE, 0, true);
    ASSERT_NE(childIova, 0u);
    // The root is asked without permission to map, so it can answer only if the child's request
    // entered the mapping on the root itself.
    EXPECT_EQ(childIova, grand->GetIova(ISP_DEVICE, 0, false) + 2 * PAGE);
    EXPECT_EQ(child->GetIovaSize(), grand->GetIovaSize());
    // One mapping is the ISP's; the other is the default device's, made by GetIovaSize.
    EXPECT_EQ(Sim().MappingCount(), 2u);
}

// A buffer of another library at the root of a chain is asked itself, for
// its whole mapping, and both offsets are added to its answer.
TEST_F(AddressTest, AChainOnAForeignBufferAsksThatBufferForItsWholeMapping)
{
    // Records the arguments of every request it receives and knows an address for the ISP alone.
    struct Foreign : Description {
        std::vector<std::pair<uint32_t, bool>> asked;
        uint64_t GetIova(uint32_t devType, uint32_t size, bool mapIfNeeded) override
        {
            asked.emplace_back(size, mapIfNeeded);
            return (devType == ISP_DEVICE) ? 0x100000 : 0;
        }
    };
    BufferRef source = Rgba(64);
    auto foreign = std::make_shared<Foreign>();
    // Assigns only the base part, which fills in the description and leaves the list of requests
    // empty.
    static_cast<Description&>(*foreign) = Description::Of(source, 0, source->GetSize());
    BufferRef parent = CameraBufferOperator::SplitCamBuffer(foreign, Region(PAGE, 3 * PAGE), "Parent");
    BufferRef child = CameraBufferOperator::SplitCamBuffer(parent, Region(PAGE, PAGE), "Child");
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->GetIova(ISP_DEVICE, static_cast<uint32_t>(PAGE), false), 0x100000u + 2 * PAGE);
    // A root answering 0 has no address, so the offsets must not be added: 2 * PAGE would look
    // like a valid address.
    EXPECT_EQ(child->GetIova(DEFAULT_DEVICE, 0, true), 0u);
    // The child was asked with (PAGE, false) and then (0, true), but both requests reach the root
    // as (0, true), once each.
    EXPECT_EQ(foreign->asked, (std::vector<std::pair<uint32_t, bool>>{{0, true}, {0, true}}));
    // Both regions go first, child before parent, and only then does the test close the descriptor
    // their root describes.
    child.reset();
    parent.reset();
    DevSim::Simulator::Close(foreign->sharedFd);
}

// A region asks its root for the whole buffer, mapped if needed, whatever it was asked.
TEST_F(AddressTest, ARegionAsksItsRootForTheWholeMappedBuffer)
{
    BufferRef parent = Rgba(64);
    BufferRef region = CameraBufferOperator::SplitCamBuffer(parent, Region(PAGE, PAGE), "Region");
    uint64_t iova = region->GetIova(ISP_DEVICE, static_cast<uint32_t>(PAGE), false);
    ASSERT_NE(iova, 0u);
    std::vector<DevSim::IommuMapping> mappings;
    // Gathers the mappings of every device, so one made on an unexpected device would also break
    // the count of 1.
    for (uint32_t index = 0; index < DevSim::kCamDeviceCount; ++index) {
        for (const DevSim::IommuMapping& mapping : Sim().Mappings(index)) {
            mappings.push_back(mapping);
        }
    }
    ASSERT_EQ(mappings.size(), 1u);
    EXPECT_EQ(mappings[0].length, parent->GetSize());
    EXPECT_EQ(iova, mappings[0].iova + PAGE);
}

TEST_F(AddressTest, PhysicalAddressOnlyForContiguousMemoryAndNeverOffsetFromZero)
{
    BufferRef ordinary = Rgba(64);
    EXPECT_EQ(ordinary->GetPhyAddr(), 0u);
    BufferRef region = CameraBufferOperator::SplitCamBuffer(ordinary, Region(PAGE, PAGE), "Region");
    // Adding the offset to a missing address would give PAGE here instead of 0.
    EXPECT_EQ(region->GetPhyAddr(), 0u);

    BufferRef contiguous = Rgba(64, USAGE_CONTIGUOUS | USAGE_CPU, "Contiguous");
    uint64_t phys = contiguous->GetPhyAddr();
    ASSERT_NE(phys, 0u);
    EXPECT_EQ(phys, Sim().PhysAddrOf(contiguous->GetSharedFd()));
    BufferRef part = CameraBufferOperator::SplitCamBuffer(contiguous, Region(PAGE, PAGE), "Part");
    EXPECT_EQ(part->GetPhyAddr(), phys + PAGE);
}

TEST_F(AddressTest, AParentReleasedByItsCallerLivesAsLongAsItsRegions)
{
    BufferRef parent = Rgba(64);
    // Noted while the parent is still held, since the test gives up its reference before
    // comparing.
    uint8_t* parentBytes = Bytes(parent);
    BufferRef region = CameraBufferOperator::SplitCamBuffer(parent, Region(PAGE, PAGE), "Region");
    parent.reset();
    EXPECT_EQ(region->GetApva(), parentBytes + PAGE);
    // Writes through the region to show that the memory is still mapped, not merely that the
    // pointer has the right value.
    Bytes(region)[0] = 1;
    EXPECT_NE(region->GetIova(ISP_DEVICE, 0, true), 0u);
}

// Every first-use request of one buffer from many threads at once: one
// mapping each, and every thread sees the same addresses.
TEST_F(AddressTest, ConcurrencyFirstUseRequestsMapOnce)
{
    BufferRef source = Rgba(64, USAGE_CONTIGUOUS | USAGE_CPU);
    // Packed, because such a buffer gets its CPU mapping on the first GetApva; the threads then
    // compete for that mapping too.
    BufferRef packed = CameraBufferOperator::PackCamBuffer(Description::Of(source, 0, source->GetSize()), "Packed");
    constexpr int THREADS = 8;
    struct Seen {
        void* apva = nullptr;
        uint64_t iova = 0;
        uint64_t phys = 0;
    };
    // Sized before the threads start and written one element per thread, so the results need no
    // lock; they are read after the joins.
    std::vector<Seen> seen(THREADS);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    // Taken after the buffers exist and before any thread runs, so the one extra mmap counted at
    // the end is the packed buffer's.
    uint64_t mapsBefore = Sim().RequestCount(DevSim::Request::kMmap);
    for (int i = 0; i < THREADS; ++i) {
        threads.emplace_back([&, i] {
            // Holds every thread until all have been created, which makes their first requests
            // overlap.
            while (!go.load()) {
            }
            seen[i].iova = packed->GetIova(ISP_DEVICE, 0, true);
            seen[i].apva = packed->GetApva();
            seen[i].phys = packed->GetPhyAddr();
        });
    }
    go = true;
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const Seen& s : seen) {
        EXPECT_NE(s.apva, nullptr);
        EXPECT_EQ(s.apva, seen[0].apva);
        EXPECT_NE(s.iova, 0u);
        EXPECT_EQ(s.iova, seen[0].iova);
        EXPECT_NE(s.phys, 0u);
        EXPECT_EQ(s.phys, seen[0].phys);
    }
    EXPECT_EQ(Sim().MappingCount(), 1u);
    EXPECT_EQ(Sim().RequestCount(DevSim::Request::kMmap), mapsBefore + 1);
}

}  // namespace
}  // namespace CambufTest
