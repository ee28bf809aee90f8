/*
 * Exercises handing out device addresses, physical addresses and secure-memory resets for camera
 * buffers against a simulated driver. A typical test allocates a TestBuffer, calls
 * BufferAddressMgr, and compares views that must agree: the buffer's state and address map, the
 * monitor's record of it, and the mappings the simulator holds. Failures are armed in the
 * simulator before the call, and captured log lines show which path ran. A mapping can be released
 * only with the length it was made with, so several tests vary lengths and devices and then look
 * for leftovers. Tests that depend on which device nodes open start in a fresh process.
 */
#include <algorithm>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "camera_buffer_status.h"
#include "case_name.h"
#include "fresh_process.h"
#include "hitrace_capture.h"
#include "memory/camera_mmu.h"
#include "memory_fixture.h"
#include "test_buffer.h"
#include "usage.h"

namespace CambufTest {
namespace {

using DevSim::Request;
using HalCamera::BUF_STATE_IOVA;
using HalCamera::BufferAddressMgr;
using HalCamera::CameraBufferMonitor;
using HalCamera::ERR_CAMERA_BUFFER_INVALID_OPERATION;
using HalCamera::ERR_CAMERA_BUFFER_INVALID_PARAM;
using HalCamera::OK;
namespace UsageBit = HalCamera::UsageBit;

// Marks a memory dump in the log. Failed maps and failed physical address requests dump, while
// refused unmaps and refused secure resets log without one.
constexpr const char* DUMP_LINE = "DumpMemInfoLog<459>";

// Folds a missing entry into 0, so a type that was never mapped and one whose entry was removed
// read the same. The tests compare against 0 to mean that the type has no address.
uint64_t IovaOf(const TestBuffer& buffer, uint32_t devType)
{
    // The lookup takes the buffer's own mutex, so the calling test must not hold it already.
    std::lock_guard<HalCamera::FfrtMutex> guard(buffer->m_mutex);
    auto entry = buffer->m_iovaMap.find(devType);
    return entry == buffer->m_iovaMap.end() ? 0 : entry->second;
}

// One requested device type and the place its mapping should land. devType is what the caller asks
// for and deviceIndex is the camera node expected to hold the result; for 270 the two part ways
// and the mapping lands on node 0.
struct MapCase {
    const char* name;
    uint32_t devType;
    int32_t absentNode;  // -1: every node present
    uint32_t deviceIndex;
    // Zero in the cases that end up on node 0, TEST_SIZE in those that map on a node of their own.
    uint64_t sizeArg;  // iova_size sent with the map
};

using CambufTest::operator<<;

class IovaMapTest : public MemoryTest, public ::testing::WithParamInterface<MapCase> {};

// Follows one address through all its holders. For type 258 the single mapping must sit on node 2,
// and its address must be the same in the driver, in the buffer's map and in the monitor's record.
TEST_P(IovaMapTest, MapsOnTheUsableDeviceAndEntersTheRequestedType)
{
    // A node that did not open at its first use counts as absent from then on, and an open one
    // stays in use, so hiding a node works reliably only in a process that has not touched the
    // devices yet.
    IN_FRESH_PROCESS();
    const MapCase& c = GetParam();
    if (c.absentNode >= 0) {
        Sim().SetCamDevicePresent(static_cast<uint32_t>(c.absentNode), false);
    }
    HiTraceHost::TraceCapture trace;
    TestBuffer buffer(UsageBit::SYS_CACHE_0);
    ASSERT_EQ(buffer.AllocMem(), OK);
    ASSERT_EQ(BufferAddressMgr::RequestIova(*buffer, *buffer, c.devType, TEST_SIZE), OK);

    std::vector<DevSim::IommuMapping> mappings = Sim().Mappings(c.deviceIndex);
    // Fatal, because the checks below index element 0. The total count after it rules out a second
    // mapping on some other node.
    ASSERT_EQ(mappings.size(), 1u);
    EXPECT_EQ(Sim().MappingCount(), 1u);
    EXPECT_EQ(mappings[0].buffer, DevSim::IdOf(buffer->m_sharedFd));
    EXPECT_EQ(mappings[0].prot, buffer->GetProt());
    EXPECT_EQ(IovaOf(buffer, c.devType), mappings[0].iova);
    // A size sent as 0 is expected to be recorded as the whole buffer. Type 256 sends 0 and type
    // 258 sends 16384, and both must read 16384 here and in the size the buffer remembers for its
    // unmap.
    EXPECT_EQ(mappings[0].sizeField, c.sizeArg == 0 ? TEST_SIZE : c.sizeArg);
    EXPECT_EQ(buffer->GetDeviceMappingSize(c.devType), mappings[0].sizeField);
    EXPECT_NE(buffer->m_state & BUF_STATE_IOVA, 0u);
    auto record = CameraBufferMonitor::Instance()->FindBufferRecord(*buffer);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->iovaMap.at(c.devType), mappings[0].iova);
    EXPECT_TRUE(record->productIova);
    EXPECT_TRUE(trace.Events().size() > 0);
    // The last label started must carry both type and length, for example "MapIova_258 16384".
    EXPECT_EQ(trace.StartedLabels().back(), "MapIova_" + std::to_string(c.devType) + " 16384");

    // The unmap names the map's length, or the simulated driver keeps the mapping.
    buffer.Destroy();
    EXPECT_EQ(Sim().MappingCount(), 0u);
}

// Types with a node of their own sit at the type minus 256: 258 belongs to node 2 and 269 to node
// 13. Type 270 has no node, and 259 is run with its node 3 hidden, so both must fall back to node
// 0 and send a size of 0.
INSTANTIATE_TEST_SUITE_P(Devices, IovaMapTest,
                         ::testing::Values(MapCase{"defaultDevice", 256, -1, 0, 0},
                                           MapCase{"ownDevice", 258, -1, 2, TEST_SIZE},
                                           MapCase{"lastOwnDevice", 269, -1, 13, TEST_SIZE},
                                           MapCase{"typeWithoutDevice", 270, -1, 0, 0},
                                           MapCase{"absentNode", 259, 3, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

class DeviceAddressTest : public MemoryTest {
protected:
    // Searches each node in turn, because a caller cannot know whether a type got its own node or
    // fell back to node 0. A miss records a test failure but does not stop the test: the caller
    // goes on with an empty mapping, and its own comparisons then run against default values.
    DevSim::IommuMapping DriverMappingAt(uint64_t iova)
    {
        for (uint32_t index = 0; index < DevSim::kCamDeviceCount; ++index) {
            for (const DevSim::IommuMapping& mapping : Sim().Mappings(index)) {
                if (mapping.iova == iova) {
                    return mapping;
                }
            }
        }
        ADD_FAILURE() << "no driver mapping at " << iova;
        return DevSim::IommuMapping{};
    }
};

// One call to RequestIova. In the sequences below, size 0 goes with the default device 256, which
// maps the whole buffer.
struct IovaRequest {
    uint32_t devType;
    uint32_t size;
};

struct MappingSequence {
    const char* name;
    std::vector<IovaRequest> requests;
    // Counts distinct device types, not requests, since a repeated type keeps its first mapping.
    size_t driverMappings;  // after every request
};

class MappingSequenceTest : public MemoryTest, public ::testing::WithParamInterface<MappingSequence> {};

// Each release must name the length of its own mapping, or the driver refuses
// it and keeps the mapping and its reference on the buffer.
TEST_P(MappingSequenceTest, ReleaseLeavesNoDriverMappingOrReference)
{
    const MappingSequence& c = GetParam();
    TestBuffer buffer(0);
    ASSERT_EQ(buffer.AllocMem(), OK);
    // Taken after the allocation, so it includes this buffer's own descriptor. Destroying the
    // buffer must lower the count by exactly one; a mapping left in the driver would still hold a
    // reference and keep it up.
    size_t dmaBufsBefore = OpenDmaBufs();
    for (const IovaRequest& request : c.requests) {
        ASSERT_EQ(BufferAddressMgr::RequestIova(*buffer, *buffer, request.devType, request.size), OK)
            << "device " << request.devType << " size " << request.size;
    }
    EXPECT_EQ(Sim().MappingCount(), c.driverMappings);

    buffer.Destroy();
    EXPECT_EQ(Sim().MappingCount(), 0u) << "a refused unmap keeps the driver mapping";
    EXPECT_EQ(OpenDmaBufs(), dmaBufsBefore - 1) << "the driver still holds the buffer";
    // A refused unmap would also show here, even if something else later removed the mapping.
    EXPECT_FALSE(m_log.Contains("unmap iova failed"));
}

// Lengths differ within a sequence so that releasing with the most recent length is caught. In
// smallOwnThenDefault, 258 is mapped with 4096 and 256 then with the whole 16384; unmapping 258
// with 16384 would be refused. defaultThenSmallOwnThenDefault sends three requests but names 256
// twice, which leaves two mappings, and sameDeviceTwice leaves one.
INSTANTIATE_TEST_SUITE_P(
    Sequences, MappingSequenceTest,
    ::testing::Values(MappingSequence{"smallOwnThenDefault", {{258, 4096}, {256, 0}}, 2},
                      MappingSequence{"twoOwnDevicesOfDifferentSizes", {{258, 8192}, {259, 4096}}, 2},
                      MappingSequence{"sameDeviceTwice", {{258, 4096}, {258, 256}}, 1},
                      MappingSequence{"defaultThenSmallOwnThenDefault", {{256, 0}, {260, 4096}, {256, 0}}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// The second request succeeds without reaching the driver, so the count of map requests stays at
// 1. The remembered length must stay 4096 as well: storing the 256 of the repeat would make the
// later unmap name a length the driver never mapped.
TEST_F(DeviceAddressTest, ARequestOnAMappedDeviceReturnsTheExistingMapping)
{
    TestBuffer buffer(0);
    ASSERT_EQ(buffer.AllocMem(), OK);
    ASSERT_EQ(BufferAddressMgr::RequestIova(*buffer, *buffer, 258, 4096), OK);
    uint64_t iova = IovaOf(buffer, 258);
    ASSERT_EQ(BufferAddressMgr::RequestIova(*buffer, *buffer, 258, 256), OK);
    EXPECT_EQ(IovaOf(buffer, 258), iova);
    EXPECT_EQ(buffer->GetDeviceMappingSize(258), 4096u) << "the length of the mapping that exists";
    EXPECT_EQ(Sim().RequestCount(Request::kMapIova), 1u);
    EXPECT_EQ(m_log.Count("MapIova<226>: [CBA]device type(258) is mapped already, its iova kept! requestor(MemTest)"),
              1u);
}

// Every camera device with its own IOMMU (and 270, which has none), each with
// a length of its own that differs from the buffer's.
TEST_F(DeviceAddressTest, MappingsShorterThanTheBufferAreReleasedOnEveryDevice)
{
    TestBuffer buffer(0);
    ASSERT_EQ(buffer.AllocMem(), OK);
    size_t dmaBufsBefore = OpenDmaBufs();
    // 256 and then 258 to 270 make 14 types; 257 is left out.
    std::vector<uint32_t> devTypes = {256};
    for (uint32_t devType = 258; devType <= 270; ++devType) {
        devTypes.push_back(devType);
    }
    for (size_t i = 0; i < devTypes.size(); ++i) {
        // Cycles through 4096, 8192 and 12288. Each is below the buffer's 16384, and neighbouring
        // types get different lengths, so taking the length of the type before or after would
        // show.
        uint32_t size = static_cast<uint32_t>(4096 * (1 + i % 3));
        ASSERT_EQ(BufferAddressMgr::RequestIova(*buffer, *buffer, devTypes[i], size), OK) << devTypes[i];
        // A device whose node did not open when the process first used it maps on 256, whole.
        DevSim::IommuMapping mapping = DriverMappingAt(IovaOf(buffer, devTypes[i]));
        // No requested size reaches 16384, so a mapping of that length was made on the default
        // device and must carry the full size. A shorter one was made on the type's own device and
        // must carry the requested size.
        EXPECT_EQ(mapping.sizeField, mapping.length == TEST_SIZE ? TEST_SIZE : size) << devTypes[i];
        EXPECT_EQ(buffer->GetDeviceMappingSize(devTypes[i]), mapping.sizeField) << devTypes[i];
    }
    // Types that fall back to the default device still get a mapping each, rather than sharing the
    // one made for 256.
    EXPECT_EQ(Sim().MappingCount(), devTypes.size());
    EXPECT_EQ(Sim().Mappings(2).size(), 1u) << "258 maps on its own device";

    buffer.Destroy();
    EXPECT_EQ(Sim().MappingCount(), 0u);
    EXPECT_EQ(OpenDmaBufs(), dmaBufsBefore - 1);
}

// A driver that maps and answers address 0 still holds the buffer: the
// failure must give that mapping back.
TEST_F(DeviceAddressTest, AMapAnsweredWithAddressZeroFailsAndLeavesNothingMapped)
{
    // The two types differ in the length needed to undo the map: 256 is mapped whole, 258 with the
    // 4096 asked for.
    for (uint32_t devType : {256u, 258u}) {
        SCOPED_TRACE(devType);
        TestBuffer buffer(0);
        ASSERT_EQ(buffer.AllocMem(), OK);
        size_t dmaBufsBefore = OpenDmaBufs();
        Sim().SetAnswerZeroAddress(true);
        EXPECT_EQ(BufferAddressMgr::RequestIova(*buffer, *buffer, devType, 4096), ERR_CAMERA_BUFFER_INVALID_OPERATION);
        // The answer stays switched on until it is cleared, so it is confined to the one request
        // under test.
        Sim().SetAnswerZeroAddress(false);
        EXPECT_TRUE(m_log.Contains("MapIova<240>: [CBA]map iova failed! device(" + std::to_string(devType) + ")"));
        // The driver call itself succeeded, hence ret(0). The zero address alone turns it into a
        // failure, unlike a refused request, which logs ret(-1).
        EXPECT_TRUE(m_log.Contains("ret(0), requestor(MemTest)"));
        EXPECT_EQ(Sim().MappingCount(), 0u) << "the mapping at address 0 is still in the driver";
        // Equal, not one less: the buffer still owns its descriptor, and just the reference taken
        // by the driver has to be gone.
        EXPECT_EQ(OpenDmaBufs(), dmaBufsBefore) << "the driver still holds the buffer";
        EXPECT_EQ(buffer->m_state & BUF_STATE_IOVA, 0u);
        EXPECT_EQ(IovaOf(buffer, devType), 0u);
        EXPECT_EQ(buffer->GetDeviceMappingSize(devType), 0u);
        EXPECT_FALSE(CameraBufferMonitor::Instance()->FindBufferRecord(*buffer)->productIova);
        // The ret(0) text names no device, so the line from the first pass would satisfy the
        // second one if it stayed in the log.
        m_log.Clear();
    }
}

// OK here does not mean an address was given. The request for a secure buffer succeeds without a
// driver mapping, an entry or the state mark, so a caller has to look at the map to learn whether
// there is an address.
TEST_F(DeviceAddressTest, ASecureBufferGetsNoIommuMapping)
{
    TestBuffer buffer(UsageBit::SECURE);
    ASSERT_EQ(buffer.AllocMem(), OK);
    EXPECT_EQ(BufferAddressMgr::RequestIova(*buffer, *buffer, 256, 0), OK);
    EXPECT_EQ(Sim().MappingCount(), 0u);
    EXPECT_EQ(buffer->m_state & BUF_STATE_IOVA, 0u);
    EXPECT_TRUE(buffer->m_iovaMap.empty());
}

TEST_F(DeviceAddressTest, AFailedMapLogsDumpsAndMarksNothing)
{
    TestBuffer buffer(0);
    ASSERT_EQ(buffer.AllocMem(), OK);
    // The middle argument is the position among requests of that kind, so 1 makes the first map
    // request fail.
    Sim().FailRequest(Request::kMapIova, 1, EINVAL);
    EXPECT_EQ(BufferAddressMgr::RequestIova(*buffer, *buffer, 258, TEST_SIZE), ERR_CAMERA_BUFFER_INVALID_OPERATION);
    // Built at run time because both descriptor numbers depend on what the process has open.
    // ret(-1) shows that the driver call itself failed.
    std::string line = "MapIova<240>: [CBA]map iova failed! device(258), cameraFd(" +
                       std::to_string(HalCamera::CameraMmu::Instance()->GetCameraDevFd(258)) + "), sharedFd(" +
                       std::to_string(buffer->m_sharedFd) + "), usage(0), ret(-1), requestor(MemTest)";
    EXPECT_EQ(m_log.Count(line), 1u);
    // The caller of MapIova logs the error once more as it passes it on, so one failure leaves two
    // lines.
    EXPECT_EQ(m_log.Count("RequestIova<61>: ret != NO_ERROR is true, return ret!"), 1u);
    EXPECT_TRUE(m_log.Contains(DUMP_LINE));
    EXPECT_EQ(buffer->m_state & BUF_STATE_IOVA, 0u);
    EXPECT_EQ(IovaOf(buffer, 258), 0u);
    EXPECT_FALSE(CameraBufferMonitor::Instance()->FindBufferRecord(*buffer)->productIova);
}

// Node 0 is the fallback for other types, but nothing stands in for it. With it hidden, the map
// and the physical address request both go out with descriptor -1 and fail, although the buffer
// itself was allocated normally.
TEST_F(DeviceAddressTest, WithoutTheDefaultNodeEveryDefaultRequestFails)
{
    IN_FRESH_PROCESS();
    Sim().SetCamDevicePresent(0, false);
    TestBuffer buffer(UsageBit::CONTIGUOUS);
    ASSERT_EQ(buffer.AllocMem(), OK);
    EXPECT_EQ(BufferAddressMgr::RequestIova(*buffer, *buffer, 256, 0), ERR_CAMERA_BUFFER_INVALID_OPERATION);
    EXPECT_TRUE(m_log.Contains("map iova failed! device(256), cameraFd(-1)"));
    EXPECT_EQ(BufferAddressMgr::RequestPhyAddr(*buffer, *buffer), ERR_CAMERA_BUFFER_INVALID_OPERATION);
    EXPECT_TRUE(m_log.Contains("AcquirePhyAddr<110>: [CBA]get physical address failed! cameraFd(-1)"));
}

// The failed request for 259 asks for 8192, while 258 was mapped with 16384. If the failure
// overwrote what the buffer remembers, the unmap of 258 would name 8192 and be refused.
TEST_F(DeviceAddressTest, AFailedMapKeepsTheSizeAnEarlierUnmapNeeds)
{
    TestBuffer buffer(0);
    ASSERT_EQ(buffer.AllocMem(), OK);
    ASSERT_EQ(BufferAddressMgr::RequestIova(*buffer, *buffer, 258, TEST_SIZE), OK);
    // The map of 258 was the first request of this kind, so the second is the one for 259.
    Sim().FailRequest(Request::kMapIova, 2, EINVAL);
    EXPECT_NE(BufferAddressMgr::RequestIova(*buffer, *buffer, 259, TEST_SIZE / 2), OK);
    EXPECT_EQ(BufferAddressMgr::UnmapIova(*buffer, 258), OK);
    EXPECT_EQ(Sim().MappingCount(), 0u);
}

// A type without an entry is reported as OK with a single log line, so callers may unmap without
// first checking whether the type was mapped.
TEST_F(DeviceAddressTest, UnmapIovaOfATypeWithoutEntryIsNoError)
{
    TestBuffer buffer(0);
    ASSERT_EQ(buffer.AllocMem(), OK);
    EXPECT_EQ(BufferAddressMgr::UnmapIova(*buffer, 260), OK);
    EXPECT_EQ(m_log.Count("UnmapIova<317>: [CBA]this device(260) of this handle has not map iova yet! "
                          "requestor(MemTest)"),
              1u);
}

TEST_F(DeviceAddressTest, ARefusedUnmapKeepsTheEntry)
{
    // Set for the success line that is counted at the end.
    gHalLogLevel = 5;
    TestBuffer buffer(0);
    ASSERT_EQ(buffer.AllocMem(), OK);
    ASSERT_EQ(BufferAddressMgr::RequestIova(*buffer, *buffer, 258, TEST_SIZE), OK);
    uint64_t iova = IovaOf(buffer, 258);
    Sim().FailRequest(Request::kUnmapIova, 1, EINVAL);
    EXPECT_EQ(BufferAddressMgr::UnmapIova(*buffer, 258), ERR_CAMERA_BUFFER_INVALID_OPERATION);
    // The address has to survive the refusal: the second unmap below needs it to name the mapping
    // that is still in the driver. Dropping the entry early would leave nothing to retry with.
    EXPECT_EQ(IovaOf(buffer, 258), iova);
    EXPECT_EQ(m_log.Count("UnmapIova<343>: [CBA]unmap iova failed! device(258)"), 1u);
    EXPECT_FALSE(m_log.Contains(DUMP_LINE));

    EXPECT_EQ(BufferAddressMgr::UnmapIova(*buffer, 258), OK);
    EXPECT_EQ(IovaOf(buffer, 258), 0u);
    EXPECT_EQ(Sim().MappingCount(), 0u);
    EXPECT_EQ(m_log.Count("UnmapIova<348>: [CBA]unmap iova success! devType(258), requestor(MemTest)"), 1u);
}

TEST_F(DeviceAddressTest, UnmapAllIovaLeavesTheAddressesItDidNotMap)
{
    TestBuffer buffer(0);
    ASSERT_EQ(buffer.AllocMem(), OK);
    // These three addresses are stored by hand and no driver mapping stands behind them. Sending
    // an unmap for them, or clearing them along with the others, would be wrong.
    buffer->SetIova(0x57000, 257);
    buffer->SetIova(0x71000, 271);
    buffer->SetIova(0x72000, 272);
    ASSERT_EQ(BufferAddressMgr::RequestIova(*buffer, *buffer, 256, 0), OK);
    ASSERT_EQ(BufferAddressMgr::RequestIova(*buffer, *buffer, 258, TEST_SIZE), OK);
    // 270 has no device of its own, so its mapping joins that of 256 on node 0, and the two must
    // be released separately.
    ASSERT_EQ(BufferAddressMgr::RequestIova(*buffer, *buffer, 270, TEST_SIZE), OK);
    EXPECT_EQ(Sim().Mappings(0).size(), 2u) << "256 and the fallback of 270";

    EXPECT_EQ(BufferAddressMgr::UnmapAllIova(*buffer), OK);
    EXPECT_EQ(Sim().MappingCount(), 0u);
    EXPECT_EQ(IovaOf(buffer, 256), 0u);
    EXPECT_EQ(IovaOf(buffer, 258), 0u);
    EXPECT_EQ(IovaOf(buffer, 270), 0u);
    EXPECT_EQ(IovaOf(buffer, 257), 0x57000u);
    EXPECT_EQ(IovaOf(buffer, 271), 0x71000u);
    EXPECT_EQ(IovaOf(buffer, 272), 0x72000u);
}

// One refusal must neither stop the loop over the remaining types nor be hidden by a later
// success. Of two mappings the first unmap fails and the second goes through, which leaves one;
// the next call then has just that one to release and returns OK.
TEST_F(DeviceAddressTest, AnUnmapFailureAmongSeveralIsReported)
{
    TestBuffer buffer(0);
    ASSERT_EQ(buffer.AllocMem(), OK);
    ASSERT_EQ(BufferAddressMgr::RequestIova(*buffer, *buffer, 256, 0), OK);
    ASSERT_EQ(BufferAddressMgr::RequestIova(*buffer, *buffer, 258, TEST_SIZE), OK);
    Sim().FailRequest(Request::kUnmapIova, 1, EINVAL);
    EXPECT_EQ(BufferAddressMgr::UnmapAllIova(*buffer), ERR_CAMERA_BUFFER_INVALID_OPERATION);
    EXPECT_EQ(Sim().MappingCount(), 1u) << "the other one is gone";
    EXPECT_EQ(BufferAddressMgr::UnmapAllIova(*buffer), OK);
}

// The usage decides whether a physical address may be asked for. A buffer with neither bit gets a
// parameter error, as opposed to the operation error of a driver failure, and its address stays 0.
TEST_F(DeviceAddressTest, PhysicalAddressOnlyForSecureOrContiguousUsages)
{
    gHalLogLevel = 5;
    for (uint64_t usage : {uint64_t{UsageBit::CONTIGUOUS}, uint64_t{UsageBit::SECURE}}) {
        TestBuffer buffer(usage);
        ASSERT_EQ(buffer.AllocMem(), OK);
        ASSERT_EQ(BufferAddressMgr::RequestPhyAddr(*buffer, *buffer), OK);
        EXPECT_NE(buffer->m_phyAddr, 0u);
        EXPECT_EQ(buffer->m_phyAddr, Sim().PhysAddrOf(buffer->m_sharedFd));
        EXPECT_EQ(CameraBufferMonitor::Instance()->FindBufferRecord(*buffer)->phyAddr, buffer->m_phyAddr);
    }
    // One success for each usage in the loop above.
    EXPECT_EQ(m_log.Count("AcquirePhyAddr<116>: [CBA]get physical address success! requestor(MemTest)"), 2u);

    TestBuffer plain(UsageBit::SW_READ_OFTEN);
    ASSERT_EQ(plain.AllocMem(), OK);
    EXPECT_EQ(BufferAddressMgr::RequestPhyAddr(*plain, *plain), ERR_CAMERA_BUFFER_INVALID_PARAM);
    EXPECT_EQ(m_log.Count("RequestPhyAddr<79>: [CBA]No authority for requestor(MemTest) usage(0x1) to get phyAddr"),
              1u);
    EXPECT_EQ(plain->m_phyAddr, 0u);
}

// As with device addresses, a driver call that succeeds but answers 0 counts as failed. Neither
// the buffer nor the monitor may present the 0 as an address obtained.
TEST_F(DeviceAddressTest, APhysicalAddressOfZeroIsAFailure)
{
    TestBuffer buffer(UsageBit::CONTIGUOUS);
    ASSERT_EQ(buffer.AllocMem(), OK);
    Sim().SetAnswerZeroAddress(true);
    EXPECT_EQ(BufferAddressMgr::RequestPhyAddr(*buffer, *buffer), ERR_CAMERA_BUFFER_INVALID_OPERATION);
    EXPECT_EQ(buffer->m_phyAddr, 0u);
    EXPECT_EQ(CameraBufferMonitor::Instance()->FindBufferRecord(*buffer)->phyAddr, 0u);
    EXPECT_TRUE(m_log.Contains("AcquirePhyAddr<110>: [CBA]get physical address failed! cameraFd("));
    EXPECT_TRUE(m_log.Contains("ret(0), requestor(MemTest)"));
    EXPECT_TRUE(m_log.Contains(DUMP_LINE));
}

// The first request leaves a real address in the buffer. When the repeat fails, that old value
// must go too, or a caller that ignores the error would carry on with it.
TEST_F(DeviceAddressTest, AFailedPhysicalAddressRequestClearsTheAddress)
{
    TestBuffer buffer(UsageBit::CONTIGUOUS);
    ASSERT_EQ(buffer.AllocMem(), OK);
    ASSERT_EQ(BufferAddressMgr::RequestPhyAddr(*buffer, *buffer), OK);
    Sim().FailRequest(Request::kGetPhys, 2, EINVAL);
    EXPECT_EQ(BufferAddressMgr::RequestPhyAddr(*buffer, *buffer), ERR_CAMERA_BUFFER_INVALID_OPERATION);
    EXPECT_EQ(buffer->m_phyAddr, 0u);
    EXPECT_TRUE(m_log.Contains("AcquirePhyAddr<110>: [CBA]get physical address failed! cameraFd("));
    EXPECT_TRUE(m_log.Contains("ret(-1), requestor(MemTest)"));
    EXPECT_TRUE(m_log.Contains(DUMP_LINE));
}

// Byte range that includes begin and excludes end: {16, 20} covers bytes 16 to 19.
struct FieldRange {
    size_t begin;
    size_t end;
};

// The ranges list what a command uses beyond the descriptor and type, which all four commands
// share.
struct RecordCase {
    Request kind;
    std::vector<FieldRange> used;  // every other byte of the 48 must be zero
};

// The driver reads every field of its 48-byte record; a stray value in a
// reserved one is an input it may act on.
TEST_F(DeviceAddressTest, EveryDriverRecordIsZeroOutsideItsCommandsFields)
{
    TestBuffer buffer(UsageBit::CONTIGUOUS | UsageBit::SYS_CACHE_0);
    ASSERT_EQ(buffer.AllocMem(), OK);
    ASSERT_EQ(BufferAddressMgr::RequestIova(*buffer, *buffer, 258, 8192), OK);
    ASSERT_EQ(BufferAddressMgr::RequestPhyAddr(*buffer, *buffer), OK);
    ASSERT_EQ(BufferAddressMgr::UnmapIova(*buffer, 258), OK);
    // The reset needs a secure buffer, and such a buffer gets no address from RequestIova, so the
    // address stored under 256 is set by hand.
    TestBuffer secure(UsageBit::SECURE);
    ASSERT_EQ(secure.AllocMem(), OK);
    secure->SetIova(0x1230000, 256);
    ASSERT_EQ(BufferAddressMgr::ResetSecMem(*secure, *secure), OK);

    // Fields common to the four commands, kept apart so that each case lists just its own.
    const FieldRange shareFdAndType[] = {{0, 4}, {8, 12}};
    // For the unmap, the shared 8 bytes and bytes 24 to 39 are in use. The other 24 of the 48 must
    // be zero, including bytes 16 to 19, which the map command fills.
    const RecordCase cases[] = {
        {Request::kMapIova, {{16, 20}, {32, 40}}},         // prot, iova_size
        {Request::kUnmapIova, {{24, 32}, {32, 40}}},       // iova, iova_size
        {Request::kGetPhys, {}},                           // the address is an output
        {Request::kReleaseSecBoot, {{16, 20}, {24, 40}}},  // type, iova and size
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(DevSim::RequestName(c.kind));
        DevSim::Abi::CamBufRecord record = Sim().LastDriverRecord(c.kind);
        // A record that was never sent would be all zero and pass the byte checks below without
        // proving anything.
        ASSERT_NE(record.shareFd, 0) << "the request reached the driver";
        unsigned char bytes[sizeof(record)];
        std::memcpy(bytes, &record, sizeof(record));
        std::vector<FieldRange> used(std::begin(shareFdAndType), std::end(shareFdAndType));
        used.insert(used.end(), c.used.begin(), c.used.end());
        for (size_t offset = 0; offset < sizeof(bytes); ++offset) {
            bool isUsed = std::any_of(used.begin(), used.end(),
                                      [offset](const FieldRange& r) { return offset >= r.begin && offset < r.end; });
            if (!isUsed) {
                EXPECT_EQ(bytes[offset], 0) << "reserved byte " << offset;
            }
        }
    }
}

// A choice of secure memory, made by usage bits, and the type number the driver must receive for
// it.
struct SecMemCase {
    uint64_t kind;  // usage bits 28..32
    uint32_t type;
};

TEST_F(DeviceAddressTest, ResetSecMemSendsTheTypeTheAddressAndTheSize)
{
    gHalLogLevel = 5;
    // With none of the bits set the type is 8. Bits 28 and 29 give 0, bits 30 and 31 give 1, and
    // bit 32 gives 3. The kind is 64 bits wide because bit 32 does not fit in a 32-bit usage.
    const SecMemCase cases[] = {{0, 8},          {0x10000000, 0}, {0x20000000, 0},
                                {0x40000000, 1}, {0x80000000, 1}, {0x100000000, 3}};
    for (const SecMemCase& c : cases) {
        SCOPED_TRACE(c.kind);
        TestBuffer buffer(UsageBit::SECURE | c.kind);
        ASSERT_EQ(buffer.AllocMem(), OK);
        buffer->SetIova(0x1230000, 256);
        ASSERT_EQ(BufferAddressMgr::ResetSecMem(*buffer, *buffer), OK);
        DevSim::SecureReset reset = Sim().LastSecureReset();
        ASSERT_TRUE(reset.valid);
        EXPECT_TRUE(reset.hasBuffer);
        EXPECT_EQ(reset.buffer, DevSim::IdOf(buffer->m_sharedFd));
        EXPECT_EQ(reset.type, c.type);
        EXPECT_EQ(reset.iova, 0x1230000u);
        EXPECT_EQ(reset.size, TEST_SIZE);
        // A reset that succeeds uses up the address, so the entry under 256 is gone afterwards.
        EXPECT_EQ(IovaOf(buffer, 256), 0u);
    }
    EXPECT_EQ(m_log.Count("ResetSecMem<156>: [CBA]reset secmem success! requestor(MemTest)"), 6u);
}

// The buffer carries SECURE and no kind bit, so the log line must show type 8. Unlike a successful
// reset, this one has to leave the address in place.
TEST_F(DeviceAddressTest, AFailedResetKeepsTheAddress)
{
    TestBuffer buffer(UsageBit::SECURE);
    ASSERT_EQ(buffer.AllocMem(), OK);
    buffer->SetIova(0x1230000, 256);
    Sim().FailRequest(Request::kReleaseSecBoot, 1, EINVAL);
    EXPECT_EQ(BufferAddressMgr::ResetSecMem(*buffer, *buffer), ERR_CAMERA_BUFFER_INVALID_OPERATION);
    std::string line = "ResetSecMem<151>: [CBA]reset secmem failed! cameraFd(" +
                       std::to_string(HalCamera::CameraMmu::Instance()->GetCameraDevFd(256)) + "), sharedFd(" +
                       std::to_string(buffer->m_sharedFd) + "), size(16384), type(8), ret(-1), requestor(MemTest)";
    EXPECT_EQ(m_log.Count(line), 1u);
    EXPECT_FALSE(m_log.Contains(DUMP_LINE));
    EXPECT_EQ(IovaOf(buffer, 256), 0x1230000u) << "the retry of a refused reset names this address";
}

}  // namespace
}  // namespace CambufTest
