// The shared device fixture sees what a test leaves behind and allows only
// what the library's singletons keep.
#include <sys/mman.h>

#include <cstring>

#include "device_client.h"
#include "device_fixture.h"
#include "gralloc_priv_itf.h"

namespace DevSimTest {
namespace {

using namespace DevSim::Abi;

// Checks the fixture's leak accounting by creating leftovers, counting them through the fixture's
// Leaked queries, then releasing them and expecting empty lists. Device nodes and attribute pages
// get an allowance of one descriptor each, so the tests open one more than allowed to see it
// reported. Buffers and their mappings have no such allowance and count until released, on a
// coherent and on a non-coherent device.
class DeviceFixtureCheck : public CambufTest::DeviceFixture {};

TEST_F(DeviceFixtureCheck, OneDescriptorPerNodeIsASingletons)
{
    Outcome heap = OpenNode(DevSim::HeapNodePath("system_heap"));
    Outcome cam = OpenNode(DevSim::CamNodePath(0));
    EXPECT_TRUE(LeakedDescriptors().empty());

    Outcome again = OpenNode(DevSim::HeapNodePath("system_heap"));
    EXPECT_EQ(LeakedDescriptors().size(), 1U);
    again = Outcome();
    EXPECT_TRUE(LeakedDescriptors().empty());
}

// A buffer of a non-coherent device keeps a mapping of its own for the
// device's view: that one is the simulator's, not a leak.
class DeviceFixtureLeakCheck : public CambufTest::DeviceFixture,
                               public ::testing::WithParamInterface<DevSim::Coherence> {};

TEST_P(DeviceFixtureLeakCheck, BuffersAndTheirMappingsAreLeaksUntilReleased)
{
    // Coherence is chosen before a node is opened or a buffer allocated, so the whole sequence
    // runs under the one setting.
    Sim().SetCoherence(GetParam());
    Outcome heap = OpenNode(DevSim::HeapNodePath("system_heap"));
    Outcome cam = OpenNode(DevSim::CamNodePath(0));
    Outcome buffer = Allocate(heap.fd.Get(), 4096);
    ASSERT_EQ(buffer.err, 0);
    void* map = Osa::Mmap(nullptr, 4096, PROT_READ, MAP_SHARED, buffer.fd.Get(), 0);
    ASSERT_NE(map, MAP_FAILED);
    CamBufRecord record = Record(kMapIova, buffer.fd.Get());
    ASSERT_EQ(CamRequest(cam.fd.Get(), &record), 0);

    EXPECT_EQ(LeakedDeviceMappings().size(), 1U);
    EXPECT_EQ(LeakedMemfdMappings().size(), 1U);
    // The buffer, and the reference the driver holds for its mapping.
    EXPECT_EQ(LeakedDescriptors().size(), 2U);

    CamBufRecord unmap = Record(kUnmapIova, buffer.fd.Get());
    // The map request wrote the device address and size into the record. The unmap has to name
    // that same range, so both are copied over.
    unmap.quad24 = record.quad24;
    unmap.quad32 = record.quad32;
    ASSERT_EQ(CamRequest(cam.fd.Get(), &unmap), 0);
    ASSERT_EQ(Osa::Munmap(map, 4096), 0);
    // Assigning an empty Outcome closes the buffer's descriptor. The driver's reference went with
    // the unmap, so nothing is left to count.
    buffer = Outcome();
    EXPECT_TRUE(LeakedDeviceMappings().empty());
    EXPECT_TRUE(LeakedMemfdMappings().empty());
    EXPECT_TRUE(LeakedDescriptors().empty());
}

INSTANTIATE_TEST_SUITE_P(Coherence, DeviceFixtureLeakCheck,
                         ::testing::Values(DevSim::Coherence::kFull, DevSim::Coherence::kNone),
                         [](const ::testing::TestParamInfo<DevSim::Coherence>& info) {
                             return info.param == DevSim::Coherence::kNone ? "NonCoherent" : "Coherent";
                         });

TEST_F(DeviceFixtureCheck, OneAttributePageIsTheSharedAttributeDescriptor)
{
    alignas(8) unsigned char first[288] = {};
    alignas(8) unsigned char second[288] = {};
    for (unsigned char* bytes : {first, second}) {
        auto* handle = reinterpret_cast<BufferHandle*>(bytes);
        handle->reserveFds = 1;
        handle->reserveInts = 57;
        ASSERT_EQ(gralloc::GrallocPrivItf::AllocAttrBuffer(handle), 0);
    }
    // Two pages are open here but only one is reported, since one is allowed for as the
    // singleton's.
    EXPECT_EQ(LeakedDescriptors().size(), 1U) << "the second page";
    // The slot holds a bare descriptor number that the byte array never closes, so an Fd takes
    // each over.
    Fd firstPage(reinterpret_cast<BufferHandle*>(first)->reserve[0]);
    Fd secondPage(reinterpret_cast<BufferHandle*>(second)->reserve[0]);
}

}  // namespace
}  // namespace DevSimTest
