/*
 * Checks the life of a buffer's record in the monitor: registration, updates for descriptor,
 * mappings and physical address, and removal when the buffer is destroyed. Tests change a buffer's
 * fields by hand and then report the change, since the monitor copies them at the call. State bits
 * on the buffer decide whether a resource counts as its own to release. A resource still marked
 * that way when the buffer dies turns the record into a leaked one, so tests undo their mappings
 * first unless they want a leak. The monitor is one shared object, so leftovers would reach later
 * tests in the process.
 */
#include <functional>
#include <new>

#include <gtest/gtest.h>

#include "fake_camera_buffer.h"
#include "fresh_process.h"
#include "monitor_fixture.h"

namespace CambufTest {
namespace {

using HalCamera::BUF_STATE_APVA;
using HalCamera::BUF_STATE_HEAP_FD;
using HalCamera::BUF_STATE_IOVA;
using HalCamera::BUF_STATE_OWN_ALLOC;
using HalCamera::BUF_STATE_PACKED_FD;
using HalCamera::Buffer;
using HalCamera::MonitorBufferInfo;
using HalCamera::MonitorRegistry;

using AddEntry = void (MonitorRegistry::*)(const Buffer&, const HalCamera::ImageProperty&, const HalCamera::Usage&);

// One registration entry point and the source type its record must carry; the member pointer lets
// one loop drive the four entries that share a signature.
struct AddCase {
    AddEntry add;
    const char* sourceType;
};

class MonitorRegistryTest : public MonitorTest {};

TEST_F(MonitorRegistryTest, EachAddEntryRecordsTheBufferWithItsSourceType)
{
    const AddCase cases[] = {
        {&MonitorRegistry::AddMonitorCameraBuffer, "OwnBuf"},
        {&MonitorRegistry::AddMonitorImportCameraBuffer, "CloneGrallocHnd"},
        {&MonitorRegistry::AddMonitorSplitCameraBuffer, "CloneCameraBuf"},
        {&MonitorRegistry::AddMonitorMemoryPoolCameraBuffer, "MemoryPoolBuf"},
    };
    auto parent = std::make_shared<FakeCameraBuffer>();
    for (const AddCase& c : cases) {
        SCOPED_TRACE(c.sourceType);
        // Asked for with 5000 bytes but recorded as 8192: the size is rounded up on the way into
        // the record.
        auto buffer = MakeBuffer("Req", 5000);
        buffer->m_parent = parent;
        buffer->m_sharedFd = 42;
        buffer->m_offset = 64;
        buffer->m_phyAddr = 0x9000;
        buffer->m_apva = reinterpret_cast<void*>(0x7000);
        // SetIova takes the address first and the device second, while the recorded map is keyed
        // by device: {256, 0x1000}.
        buffer->SetIova(0x1000, 256);
        HalCamera::ImageProperty property(640, 480, 17);
        property.stride = 704;
        HalCamera::Usage usage(0x30);

        (Monitor().*c.add)(*buffer, property, usage);

        auto record = Monitor().FindBufferRecord(*buffer);
        ASSERT_TRUE(record.has_value());
        EXPECT_EQ(record->sourceBufferType, c.sourceType);
        EXPECT_EQ(record->requestor, "Req");
        EXPECT_EQ(record->srcCameraBuffer, parent.get());
        EXPECT_EQ(record->width, 640u);
        EXPECT_EQ(record->height, 480u);
        EXPECT_EQ(record->stride, 704u);
        EXPECT_EQ(record->format, 17u);
        EXPECT_EQ(record->usage, 0x30u);
        EXPECT_EQ(record->fd, 42);
        EXPECT_EQ(record->offset, 64u);
        EXPECT_EQ(record->size, 8192u);
        EXPECT_EQ(record->apva, 0x7000u);
        EXPECT_EQ(record->phyAddr, 0x9000u);
        EXPECT_EQ(record->iovaMap, (std::unordered_map<uint32_t, uint64_t>{{256, 0x1000}}));
        // Values already on the buffer at registration are copied without being marked as its own,
        // so destroying it below is no leak.
        EXPECT_FALSE(record->productFd || record->productApva || record->productIova || record->leak);
        EXPECT_NE(record->createTime, 0);
        EXPECT_EQ(record->dumpTime, 0);
        // Destruction removes the record; a split buffer also leaves its parent's set, and a
        // missing entry in either place would log a "can't find" line.
        buffer.reset();
        EXPECT_FALSE(m_log.Contains("can't find"));
    }
}

TEST_F(MonitorRegistryTest, SecondRegistrationKeepsTheFirstRecordAndLogsOnlyAtVerboseLevel)
{
    gHalLogLevel = 5;
    auto buffer = MakeBuffer("First");
    Monitor().AddMonitorCameraBuffer(*buffer, *buffer, *buffer);
    // Renamed so the two attempts can be told apart: the log names the buffer as passed, the
    // record keeps the name from the first attempt.
    buffer->m_requestor = "Second";
    Monitor().AddMonitorImportCameraBuffer(*buffer, *buffer, *buffer);

    EXPECT_EQ(Monitor().FindBufferRecord(*buffer)->sourceBufferType, "OwnBuf");
    EXPECT_EQ(Monitor().FindBufferRecord(*buffer)->requestor, "First");
    auto lines = m_log.Matching("IsAlreadyRecord<59>");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, LOG_DEBUG);
    EXPECT_NE(lines[0].text.find("[CBA]this buffer is already record! requestor(Second)"), std::string::npos);

    // The repeat is logged at debug level, shown at 5 and hidden at 4. The count is still 1 after
    // three attempts.
    gHalLogLevel = 4;
    m_log.Clear();
    Monitor().AddMonitorCameraBuffer(*buffer, *buffer, *buffer);
    EXPECT_FALSE(m_log.Contains("IsAlreadyRecord"));
    EXPECT_EQ(Monitor().GetRecordCounts().buffers, 1u);
}

TEST_F(MonitorRegistryTest, DescriptorIsProducedOnlyWhenTheBufferHoldsIt)
{
    const uint32_t states[] = {0, BUF_STATE_HEAP_FD, BUF_STATE_PACKED_FD, HalCamera::BUF_STATE_IMPORTED_FD};
    for (uint32_t state : states) {
        SCOPED_TRACE(state);
        auto buffer = MakeBuffer("Fd");
        Monitor().AddMonitorCameraBuffer(*buffer, *buffer, *buffer);
        // The descriptor number is recorded for each state, but productFd follows the bits: heap
        // and packed set it, no bits or the imported bit leave it false.
        buffer->m_sharedFd = 7;
        buffer->m_state = state;
        Monitor().AddMonitorFd(*buffer);
        EXPECT_EQ(Monitor().FindBufferRecord(*buffer)->fd, 7);
        EXPECT_EQ(Monitor().FindBufferRecord(*buffer)->productFd,
                  state == BUF_STATE_HEAP_FD || state == BUF_STATE_PACKED_FD);

        // Clears number and flag, so the buffer can die at the end of the pass without being taken
        // for a leak.
        Monitor().DelMonitorFd(*buffer);
        EXPECT_EQ(Monitor().FindBufferRecord(*buffer)->fd, -1);
        EXPECT_FALSE(Monitor().FindBufferRecord(*buffer)->productFd);
    }
}

TEST_F(MonitorRegistryTest, CpuMappingOfOwnAllocationCountsInTheTotal)
{
    auto own = MakeBuffer("Own", 3 * 1024 * 1024);
    own->format = 35;
    own->stride = 1024;
    // CAMERA_CMA contributes 0x2000000000, so together with 0x3 the line shows usage 0x2000000003
    // and cma tag 1.
    HalCamera::Usage cmaUsage(HalCamera::UsageBit::CAMERA_CMA | 0x3);
    Monitor().AddMonitorCameraBuffer(*own, *own, cmaUsage);
    // The own-allocation bit lets the bytes count in the total; notOwn further down has just the
    // mapping bit and leaves the total at 3 MB.
    own->m_state = BUF_STATE_OWN_ALLOC | BUF_STATE_APVA;
    own->m_apva = reinterpret_cast<void*>(0x5000);
    Monitor().AddMonitorApva(*own);

    EXPECT_EQ(Monitor().GetTotalAllocSize(), 3u * 1024 * 1024);
    EXPECT_TRUE(Monitor().FindBufferRecord(*own)->productApva);
    EXPECT_EQ(Monitor().FindBufferRecord(*own)->apva, 0x5000u);
    auto lines = MonitorLines();
    ASSERT_EQ(lines.size(), 1u);
    // 3 * 1024 * 1024 bytes are 3072 KB. The line shows the total after the change, which is why
    // the unmapping line further down shows 0.
    EXPECT_EQ(lines[0],
              "AddMonitorApva<208>: [CBA]totalSize(3072Kb), size(3072Kb), stride(1024), usage(0x2000000003), "
              "cma tag(1), format(35), requestor(Own)");

    auto notOwn = MakeBuffer("NotOwn", 4096);
    Monitor().AddMonitorCameraBuffer(*notOwn, *notOwn, *notOwn);
    notOwn->m_state = BUF_STATE_APVA;
    Monitor().AddMonitorApva(*notOwn);
    EXPECT_EQ(Monitor().GetTotalAllocSize(), 3u * 1024 * 1024);
    // Takes back the mapping mark; otherwise notOwn would die as a leak and fail the record check
    // at the end.
    Monitor().DelMonitorApva(*notOwn);
    notOwn->m_state = 0;

    m_log.Clear();
    Monitor().DelMonitorApva(*own);
    own->m_state = BUF_STATE_OWN_ALLOC;
    EXPECT_EQ(Monitor().GetTotalAllocSize(), 0u);
    EXPECT_EQ(Monitor().FindBufferRecord(*own)->apva, 0u);
    EXPECT_FALSE(Monitor().FindBufferRecord(*own)->productApva);
    lines = MonitorLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "DelMonitorApva<313>: [CBA]totalSize(0Kb), size(3072Kb), stride(1024), usage(0x2000000003), "
              "cma tag(1), format(35), requestor(Own)");
}

// A repeated report of one CPU mapping must not count its bytes twice, nor an
// unmapping take away bytes it never added: either would skew the total of
// every other buffer for the rest of the process.
TEST_F(MonitorRegistryTest, EachCpuMappingCountsOnceInTheTotal)
{
    // The pool is larger than the buffer so that a clamp at zero cannot hide a double subtraction:
    // 4 + 3 MB less 3 MB leaves 4, and a second 3 MB would leave 1.
    constexpr uint64_t POOL = 4 * 1024 * 1024;
    constexpr uint64_t SIZE = 3 * 1024 * 1024;
    Monitor().AddMonitorIspAllocMem(11, POOL);
    auto own = MakeBuffer("Own", SIZE);
    Monitor().AddMonitorCameraBuffer(*own, *own, *own);
    own->m_state = BUF_STATE_OWN_ALLOC | BUF_STATE_APVA;
    own->m_apva = reinterpret_cast<void*>(0x5000);
    m_log.Clear();

    // The first call counts the bytes and logs the total; the second finds the mapping already
    // counted, warns and leaves the total alone.
    Monitor().AddMonitorApva(*own);
    Monitor().AddMonitorApva(*own);
    EXPECT_EQ(Monitor().GetTotalAllocSize(), POOL + SIZE);
    EXPECT_EQ(Monitor().FindBufferRecord(*own)->apva, 0x5000u);
    EXPECT_TRUE(Monitor().FindBufferRecord(*own)->productApva);
    auto repeated = m_log.Matching("AddMonitorApva<207>");
    ASSERT_EQ(repeated.size(), 1u);
    EXPECT_EQ(repeated[0].level, LOG_WARN);
    EXPECT_NE(repeated[0].text.find("[CBA]apva already counted, size(3072Kb), requestor(Own)"), std::string::npos);
    EXPECT_EQ(m_log.Count("AddMonitorApva<208>"), 1u);

    Monitor().DelMonitorApva(*own);
    Monitor().DelMonitorApva(*own);
    EXPECT_EQ(Monitor().GetTotalAllocSize(), POOL);
    own->m_state = BUF_STATE_OWN_ALLOC;
    Monitor().AddMonitorApva(*own);  // mapped again: counted again
    EXPECT_EQ(Monitor().GetTotalAllocSize(), POOL + SIZE);
    Monitor().DelMonitorApva(*own);
    Monitor().DelMonitorIspAlloc(11);
    EXPECT_EQ(Monitor().GetTotalAllocSize(), 0u);
}

TEST_F(MonitorRegistryTest, CpuUnmappingNeverDrivesTheTotalBelowZero)
{
    Monitor().AddMonitorIspAllocMem(11, 4096);
    auto own = MakeBuffer("Own", 8192);
    Monitor().AddMonitorCameraBuffer(*own, *own, *own);
    // The own-allocation bit alone does not make the unmapping subtract; the bytes must have been
    // counted before, or 4096 - 8192 would go below zero.
    own->m_state = BUF_STATE_OWN_ALLOC;
    Monitor().DelMonitorApva(*own);  // never counted: 8 KB is more than the 4 KB total
    EXPECT_EQ(Monitor().GetTotalAllocSize(), 4096u);
    Monitor().DelMonitorIspAlloc(11);
    EXPECT_EQ(Monitor().GetTotalAllocSize(), 0u);
}

TEST_F(MonitorRegistryTest, DeviceMappingsAreRecordedPerDeviceAndForgottenTogether)
{
    auto buffer = MakeBuffer("Iova");
    Monitor().AddMonitorCameraBuffer(*buffer, *buffer, *buffer);
    buffer->SetIova(0xA000, 258);
    buffer->m_state = BUF_STATE_IOVA;
    Monitor().AddMonitorIova(*buffer, 258);
    Monitor().AddMonitorIova(*buffer, 260);  // not mapped on this device: address 0
    auto record = Monitor().FindBufferRecord(*buffer);
    EXPECT_EQ(record->iovaMap, (std::unordered_map<uint32_t, uint64_t>{{258, 0xA000}, {260, 0}}));
    EXPECT_TRUE(record->productIova);

    buffer->SetIova(0xB000, 258);
    // A second report for device 258 replaces 0xA000 with 0xB000 under the same key.
    Monitor().AddMonitorIova(*buffer, 258);
    EXPECT_EQ(Monitor().FindBufferRecord(*buffer)->iovaMap.at(258), 0xB000u);

    // Takes no device argument: the entries for 258 and 260 go together, and with them the mark
    // that the buffer must release them.
    Monitor().DelMonitorIova(*buffer);
    buffer->m_state = 0;
    EXPECT_TRUE(Monitor().FindBufferRecord(*buffer)->iovaMap.empty());
    EXPECT_FALSE(Monitor().FindBufferRecord(*buffer)->productIova);
}

// A split or clone takes over the device address of the buffer that mapped
// it: it records the address, but the mapping is not its own to release.
TEST_F(MonitorRegistryTest, DeviceMappingMadeByAnotherBufferIsNotProduced)
{
    auto mapper = MakeBuffer("Mapper");
    Monitor().AddMonitorCameraBuffer(*mapper, *mapper, *mapper);
    mapper->SetIova(0xA000, 256);
    mapper->m_state = BUF_STATE_IOVA;
    Monitor().AddMonitorIova(*mapper, 256);
    auto sharer = MakeBuffer("Sharer");
    Monitor().AddMonitorCameraBuffer(*sharer, *sharer, *sharer);
    // The address is set but the mapping bit in m_state is not, and that bit is what separates
    // sharer from mapper here.
    sharer->SetIova(0xA000, 256);
    Monitor().AddMonitorIova(*sharer, 256);

    const std::unordered_map<uint32_t, uint64_t> mapped = {{256, 0xA000}};
    EXPECT_EQ(Monitor().FindBufferRecord(*sharer)->iovaMap, mapped);
    EXPECT_FALSE(Monitor().FindBufferRecord(*sharer)->productIova);
    EXPECT_EQ(Monitor().FindBufferRecord(*mapper)->iovaMap, mapped);
    EXPECT_TRUE(Monitor().FindBufferRecord(*mapper)->productIova);
    // Dies without DelMonitorIova, which is no leak for a record that produced nothing; mapper has
    // to report its unmapping before it dies.
    sharer.reset();
    EXPECT_FALSE(m_log.Contains("memLeak")) << "the sharer was blamed for the mapper's mapping";

    Monitor().DelMonitorIova(*mapper);
    mapper->m_state = 0;
}

TEST_F(MonitorRegistryTest, PhysicalAddressIsRecordedWhenReported)
{
    auto buffer = MakeBuffer("Phy");
    Monitor().AddMonitorCameraBuffer(*buffer, *buffer, *buffer);
    // Set after registration, so the record stays at 0 until AddMonitorPhyAddr copies the new
    // value.
    buffer->m_phyAddr = 0x80000000;
    EXPECT_EQ(Monitor().FindBufferRecord(*buffer)->phyAddr, 0u);
    Monitor().AddMonitorPhyAddr(*buffer);
    EXPECT_EQ(Monitor().FindBufferRecord(*buffer)->phyAddr, 0x80000000u);
}

TEST_F(MonitorRegistryTest, OwnAllocationRefreshesSizeAndStride)
{
    auto buffer = MakeBuffer("Own", 4096);
    Monitor().AddMonitorCameraBuffer(*buffer, *buffer, *buffer);
    // The size is taken from the buffer but the stride from the property argument, which can
    // differ from the buffer's own stride.
    buffer->size = 12288;
    HalCamera::ImageProperty property(64, 64, 1);
    property.stride = 128;
    Monitor().AddMonitorOwnAllocBufferImageAttr(*buffer, property);
    EXPECT_EQ(Monitor().FindBufferRecord(*buffer)->size, 12288u);
    EXPECT_EQ(Monitor().FindBufferRecord(*buffer)->stride, 128u);
}

// One monitor call, wrapped so that calls with different arguments fit one table, with the level
// and full text it must log.
struct MissingCase {
    const char* name;
    std::function<void(MonitorRegistry&, const Buffer&)> call;
    LogLevel level;
    const char* text;
};

// The buffer is never registered, so each call must log exactly one line, and the record count
// must still be 0 at the end. The image attribute update warns; the other eight calls log errors.
TEST_F(MonitorRegistryTest, OperationsOnAnUnregisteredBufferLogTheirLine)
{
    HalCamera::ImageProperty property(1, 1, 1);
    const MissingCase cases[] = {
        {"attr", [&](MonitorRegistry& m, const Buffer& b) { m.AddMonitorOwnAllocBufferImageAttr(b, property); },
         LOG_WARN, "AddMonitorOwnAllocBufferImageAttr<172>: [CBA]can't find this buffer in monitor, requestor(Gone)"},
        {"fd", [](MonitorRegistry& m, const Buffer& b) { m.AddMonitorFd(b); }, LOG_ERROR,
         "AddMonitorFd<188>: [CBA]can't find this buffer in monitor, requestor(Gone)"},
        {"apva", [](MonitorRegistry& m, const Buffer& b) { m.AddMonitorApva(b); }, LOG_ERROR,
         "AddMonitorApva<213>: [CBA]can't find this buffer in monitor, requestor(Gone)"},
        {"iova", [](MonitorRegistry& m, const Buffer& b) { m.AddMonitorIova(b, 256); }, LOG_ERROR,
         "AddMonitorIova<229>: [CBA]can't find this buffer in monitor, requestor(Gone)"},
        {"phy", [](MonitorRegistry& m, const Buffer& b) { m.AddMonitorPhyAddr(b); }, LOG_ERROR,
         "AddMonitorPhyAddr<242>: [CBA]can't find this buffer in monitor, requestor(Gone)"},
        {"del", [](MonitorRegistry& m, const Buffer& b) { m.DelMonitorCameraBuffer(b); }, LOG_ERROR,
         "DelMonitorCameraBuffer<265>: [CBA]can't find this buffer in monitor, requestor(Gone)"},
        {"delFd", [](MonitorRegistry& m, const Buffer& b) { m.DelMonitorFd(b); }, LOG_ERROR,
         "DelMonitorFd<293>: [CBA]can't find this buffer in monitor, requestor(Gone)"},
        {"delApva", [](MonitorRegistry& m, const Buffer& b) { m.DelMonitorApva(b); }, LOG_ERROR,
         "DelMonitorApva<318>: [CBA]can't find this buffer in monitor, requestor(Gone)"},
        {"delIova", [](MonitorRegistry& m, const Buffer& b) { m.DelMonitorIova(b); }, LOG_ERROR,
         "DelMonitorIova<368>: [CBA]can't find this buffer in monitor, requestor(Gone)"},
    };
    auto buffer = MakeBuffer("Gone");
    for (const MissingCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_log.Clear();
        c.call(Monitor(), *buffer);
        auto lines = m_log.Lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, c.level);
        EXPECT_EQ(MonitorLines().at(0), c.text);
    }
    EXPECT_EQ(Monitor().GetRecordCounts().buffers, 0u);
    m_log.Clear();
}

// The leaked record outlives the buffer in the singleton, hence the separate process and the
// disabled end check.
TEST_F(MonitorRegistryTest, BufferDyingWithItsCpuMappingIsReportedAndKeptAsLeak)
{
    IN_FRESH_PROCESS();
    m_checkRecordsLeft = false;
    auto buffer = MakeBuffer("Leaky", 4096);
    Monitor().AddMonitorCameraBuffer(*buffer, *buffer, *buffer);
    // This bit makes AddMonitorApva mark the mapping as the buffer's own; with no DelMonitorApva
    // before the reset, the mark is still there at destruction.
    buffer->m_state = BUF_STATE_APVA;
    Monitor().AddMonitorApva(*buffer);
    m_log.Clear();
    buffer.reset();

    auto lines = m_log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, LOG_ERROR);
    EXPECT_EQ(MonitorLines().at(0),
              "CheckHandelMemLeak<422>: [CBA]memLeak error ! productFd(0), productIova(0), productApva(1), "
              "requestor(Leaky)");
    // The record has moved from the live ones to the leaked ones, so the live count is 0.
    auto leaked = Monitor().GetLeakedRecords();
    ASSERT_EQ(leaked.size(), 1u);
    EXPECT_TRUE(leaked[0].leak);
    EXPECT_EQ(leaked[0].requestor, "Leaky");
    EXPECT_EQ(Monitor().GetRecordCounts().buffers, 0u);
}

TEST_F(MonitorRegistryTest, LeakCheckNamesEachProducedResource)
{
    auto buffer = MakeBuffer("Check");
    // The check works on the flags passed, in the order descriptor, device mapping, CPU mapping.
    // The buffer is not registered and just supplies the name for the log line.
    EXPECT_FALSE(Monitor().CheckHandelMemLeak(*buffer, false, false, false));
    EXPECT_FALSE(m_log.Contains("memLeak"));
    EXPECT_TRUE(Monitor().CheckHandelMemLeak(*buffer, true, true, false));
    EXPECT_TRUE(m_log.Contains("memLeak error ! productFd(1), productIova(1), productApva(0), requestor(Check)"));
}

// A buffer created where a leaked one lived must get its own record: the leak
// stays in the dumps and the new buffer's updates do not land on the dead one.
TEST_F(MonitorRegistryTest, NewBufferAtTheAddressOfALeakedOneGetsItsOwnRecord)
{
    IN_FRESH_PROCESS();
    m_checkRecordsLeft = false;
    // Raw aligned storage with placement new guarantees the shared address, which two heap
    // allocations would not. Both objects need an explicit destructor call.
    alignas(Buffer) unsigned char storage[sizeof(Buffer)];
    Buffer* leaky = new (storage) Buffer(HalCamera::IMPORTED_FD, -1, 4096, "Leaky");
    Monitor().AddMonitorCameraBuffer(*leaky, *leaky, *leaky);
    leaky->m_sharedFd = 9;
    leaky->m_state = BUF_STATE_HEAP_FD;
    Monitor().AddMonitorFd(*leaky);
    leaky->~Buffer();

    Buffer* next = new (storage) Buffer(HalCamera::IMPORTED_FD, -1, 8192, "Next");
    ASSERT_EQ(static_cast<void*>(next), static_cast<void*>(leaky));
    // The leaked record belongs to the same address, so a lookup by address over live and leaked
    // records alike would wrongly find it here.
    EXPECT_FALSE(Monitor().IsAlreadyRecord(*next));
    Monitor().AddMonitorCameraBuffer(*next, *next, *next);
    // Aimed at next, this must not clear the descriptor 9 kept in the leaked record.
    Monitor().DelMonitorFd(*next);
    EXPECT_EQ(Monitor().FindBufferRecord(*next)->requestor, "Next");
    EXPECT_EQ(Monitor().FindBufferRecord(*next)->size, 8192u);

    auto leaked = Monitor().GetLeakedRecords();
    ASSERT_EQ(leaked.size(), 1u);
    EXPECT_EQ(leaked[0].requestor, "Leaky");
    EXPECT_EQ(leaked[0].fd, 9);
    EXPECT_TRUE(leaked[0].productFd);

    m_log.Clear();
    next->~Buffer();
    EXPECT_FALSE(m_log.Contains("memLeak"));
    EXPECT_EQ(Monitor().GetRecordCounts().buffers, 0u);
    EXPECT_EQ(Monitor().GetRecordCounts().leaked, 1u);
    // The dump counts leaked records too: 0 live and 1 leaked give 1.
    Monitor().DumpCameraBufferLog();
    EXPECT_TRUE(m_log.Contains("Total used cameraHnd num: 1"));
    EXPECT_TRUE(m_log.Contains("|Leaky"));
}

}  // namespace
}  // namespace CambufTest
