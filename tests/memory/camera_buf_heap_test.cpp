/*
 * Exercises allocating buffer memory from the heaps, keeping it in step with the CPU cache, and
 * creating the shared attribute page. Heap tests allocate through the CameraBufHeap singleton and
 * then ask the simulator which heap, flags and length it saw, and whether the new memory was
 * cleaned. Failures are armed for single requests to show what stays in the buffer and what is
 * closed. Opened heaps and the attribute descriptor live as long as the process, so tests that
 * count opens or creations, or depend on the first one, run in a fresh process.
 */
#include <dirent.h>
#include <fcntl.h>
#include <linux/dma-buf.h>

#include <atomic>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "camera_buffer_status.h"
#include "case_name.h"
#include "fresh_process.h"
#include "gralloc_host.h"
#include "hilog/log_capture.h"
#include "memory/camera_buf_heap.h"
#include "memory/camera_buf_share_attr.h"
#include "memory/unique_fd.h"
#include "memory_fixture.h"
#include "test_buffer.h"
#include "usage.h"

namespace CambufTest {
namespace {

using DevSim::Request;
using HalCamera::BUF_STATE_HEAP_FD;
using HalCamera::CameraBufHeap;
using HalCamera::ERR_CAMERA_BUFFER_INVALID_OPERATION;
using HalCamera::ERR_CAMERA_BUFFER_TIMEOUT;
using HalCamera::OK;
namespace UsageBit = HalCamera::UsageBit;

// A dump accompanies a failed or timed-out allocation and a failed cache sync, but not a heap that
// cannot be opened.
constexpr const char* DUMP_LINE = "DumpMemInfoLog<459>";
// Cleaning is expressed as the end of a CPU write, which pushes cached data out to memory.
// Invalidating is the start of a CPU read, which drops stale cache lines.
constexpr uint64_t CLEAN_FLAGS = DMA_BUF_SYNC_WRITE | DMA_BUF_SYNC_END;
constexpr uint64_t INVALIDATE_FLAGS = DMA_BUF_SYNC_READ | DMA_BUF_SYNC_START;

// The buffer is passed twice because AllocFd takes two arguments, and the test buffer serves as
// both.
int32_t AllocFd(TestBuffer& buffer)
{
    return CameraBufHeap::Instance().AllocFd(*buffer, *buffer);
}

// One usage, with the optional configuration it runs under, and the heap and flags that must reach
// the kernel.
struct HeapCase {
    const char* name;
    uint64_t usage;
    const char* config;  // nullptr: no configuration file
    const char* heap;
    uint64_t heapFlags;
};

using CambufTest::operator<<;

// The descriptor the process holds on a heap's node; -1 when none.
int HeapNodeDescriptor(const std::string& heap)
{
    int found = -1;
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) {
        return found;
    }
    // The loop ends at the first match, so a second descriptor on the same node would go unnoticed
    // here.
    for (dirent* entry = ::readdir(dir); entry != nullptr && found < 0; entry = ::readdir(dir)) {
        int fd = std::atoi(entry->d_name);
        // The entries "." and ".." would convert to 0 and be taken for descriptor 0. The
        // descriptor that reads this folder is left out too, as it belongs to the search.
        if (entry->d_name[0] != '.' && fd != ::dirfd(dir) &&
            DevSim::Simulator::NodePathOf(fd) == DevSim::HeapNodePath(heap)) {
            found = fd;
        }
    }
    ::closedir(dir);
    return found;
}

class HeapChoiceTest : public MemoryTest, public ::testing::WithParamInterface<HeapCase> {};

TEST_P(HeapChoiceTest, AllocatesFromTheHeapOfTheUsageWithItsFlags)
{
    // Heaps opened by an earlier case would stay open, and the search for the node's descriptor
    // could then find one that this case did not cause.
    IN_FRESH_PROCESS();
    const HeapCase& c = GetParam();
    if (c.config != nullptr) {
        // Written before the first allocation, so that the choice of heap and flags can take it
        // into account.
        WriteConfig(c.config);
    }
    TestBuffer buffer(c.usage);
    ASSERT_EQ(AllocFd(buffer), OK);

    ASSERT_GE(buffer->m_sharedFd, 0);
    EXPECT_NE(buffer->m_state & BUF_STATE_HEAP_FD, 0u);
    std::vector<DevSim::HeapAllocation> allocations = Sim().Allocations();
    // Exactly one allocation: trying one heap and then settling for another would show as two.
    ASSERT_EQ(allocations.size(), 1u);
    EXPECT_EQ(allocations[0].heap, c.heap);
    EXPECT_EQ(allocations[0].heapFlags, c.heapFlags);
    EXPECT_EQ(allocations[0].length, TEST_SIZE);
    EXPECT_EQ(allocations[0].fdFlags, static_cast<uint32_t>(O_RDWR | O_CLOEXEC));
    // The descriptor stored in the buffer must be the one the kernel gave for this allocation.
    EXPECT_EQ(allocations[0].buffer, DevSim::IdOf(buffer->m_sharedFd));
    EXPECT_TRUE(m_log.Contains(std::string("alloc fd success! heapName(") + c.heap + ")"));
    int node = HeapNodeDescriptor(c.heap);
    ASSERT_GE(node, 0) << "the library keeps its heap open";
    EXPECT_NE(::fcntl(node, F_GETFD) & FD_CLOEXEC, 0) << "a program the HAL starts must not inherit the heap";

    // Secure memory has no CPU view, so only other buffers are cleaned.
    bool secure = (c.usage & UsageBit::SECURE) != 0;
    // The clean after allocation is the one sync expected, and its flags are compared with those
    // of a finished CPU write.
    EXPECT_EQ(Sim().SyncCount(buffer->m_sharedFd), secure ? 0u : 1u);
    if (!secure) {
        EXPECT_EQ(Sim().LastSyncFlags(buffer->m_sharedFd), CLEAN_FLAGS);
    }
}

constexpr const char* CMA_ON = R"({"CmaBufferSupport": 1})";

// The heap follows an order of precedence, while the flags add up independently. CONTIGUOUS
// together with SECURE takes misc_heap, the contiguous choice, yet still carries the secure flag
// 0x8. allFlags combines 0x8, 0x1 and 0x10 into 0x19. The 0x10 needs both the CAMERA_CMA usage and
// a configuration that turns the region on; either alone leaves it out. CAMERA_OR_SYSTEM_A without
// its partner bit has no effect on the heap, so the secure choice applies.
INSTANTIATE_TEST_SUITE_P(
    Usages, HeapChoiceTest,
    ::testing::Values(
        HeapCase{"plain", 0, nullptr, "system_heap", 0},
        HeapCase{"contiguousBeforeSecure", UsageBit::CONTIGUOUS | UsageBit::SECURE, nullptr, "misc_heap", 0x8},
        HeapCase{"contiguous", UsageBit::CONTIGUOUS, nullptr, "misc_heap", 0},
        HeapCase{"cameraOrSystemBeforeSecure",
                 UsageBit::CAMERA_OR_SYSTEM_A | UsageBit::CAMERA_OR_SYSTEM_B | UsageBit::SECURE, nullptr, "system_heap",
                 0x8},
        HeapCase{"onlyOneCameraOrSystemBit", UsageBit::CAMERA_OR_SYSTEM_A | UsageBit::SECURE, nullptr, "iris_heap",
                 0x8},
        HeapCase{"secureWithIrisDaemon", UsageBit::SECURE | UsageBit::IRIS_DAEMON, nullptr, "sec_heap", 0x8},
        HeapCase{"secure", UsageBit::SECURE, nullptr, "iris_heap", 0x8},
        HeapCase{"ispNn", UsageBit::ISP_NN, nullptr, "ispnn_heap", 11u << 12},
        HeapCase{"swReadOften", UsageBit::SW_READ_OFTEN, nullptr, "system_heap", 0x1},
        HeapCase{"sysCache", UsageBit::SYS_CACHE_0, nullptr, "system_heap", 1u << 12},
        HeapCase{"cmaWithoutRegion", UsageBit::CAMERA_CMA, nullptr, "system_heap", 0},
        HeapCase{"cmaRegionOff", UsageBit::CAMERA_CMA, R"({"CmaBufferSupport": 0})", "system_heap", 0},
        HeapCase{"cmaRegion", UsageBit::CAMERA_CMA, CMA_ON, "system_heap", 0x10},
        HeapCase{"cmaRegionButNoCmaUsage", UsageBit::SW_READ_OFTEN, CMA_ON, "system_heap", 0x1},
        HeapCase{"allFlags", UsageBit::SECURE | UsageBit::SW_READ_OFTEN | UsageBit::CAMERA_CMA, CMA_ON, "iris_heap",
                 0x19}),
    [](const auto& info) { return std::string(info.param.name); });

class CameraBufHeapTest : public MemoryTest {};

// A heap that opened is kept, but a failure must not be: once the node appears, the next
// allocation has to try again instead of reporting the old error.
TEST_F(CameraBufHeapTest, OpensEachHeapOnceAndRetriesAFailedOpen)
{
    IN_FRESH_PROCESS();
    gHalLogLevel = 4;
    Sim().SetHeapPresent("system_heap", false);
    // Later counts are taken relative to this one, so opens made during set-up do not matter.
    uint64_t opensBefore = Sim().RequestCount(Request::kOpenNode);
    {
        TestBuffer buffer(0);
        EXPECT_EQ(AllocFd(buffer), ERR_CAMERA_BUFFER_INVALID_OPERATION);
        EXPECT_EQ(buffer->m_sharedFd, -1);
        EXPECT_EQ(buffer->m_state & BUF_STATE_HEAP_FD, 0u);
    }
    EXPECT_EQ(m_log.Count("AllocSingleHeapFd<99>: [CBA]dmabuf heap client fd error, system_heap"), 1u);
    EXPECT_EQ(m_log.Count("AllocFd<180>: [CBA]alloc fd failed! requestor(MemTest)"), 1u);
    EXPECT_FALSE(m_log.Contains(DUMP_LINE)) << "a failed open is no reason for a dump";

    Sim().SetHeapPresent("system_heap", true);
    // Three of the four allocations use system_heap and one uses misc_heap. With each heap opened
    // once that makes two opens, and the failed attempt before them makes three.
    for (uint64_t usage : {uint64_t{0}, uint64_t{0}, uint64_t{UsageBit::CONTIGUOUS}, uint64_t{0}}) {
        TestBuffer buffer(usage);
        EXPECT_EQ(AllocFd(buffer), OK);
    }
    EXPECT_EQ(Sim().RequestCount(Request::kOpenNode) - opensBefore, 3u) << "failed open, system_heap, misc_heap";
    EXPECT_EQ(m_log.Count("OpenDmaBufHeap<89>: [CBA]open system_heap succ"), 1u);
    EXPECT_EQ(m_log.Count("OpenDmaBufHeap<89>: [CBA]open misc_heap succ"), 1u);
}

// The open's own errno, not whatever a later call left: an absent node and a
// refused one give different reasons.
struct HeapOpenFailure {
    const char* name;
    // False lets the open fail because the node is missing. The refused case needs the node to
    // exist, and its errno comes from the injected value instead.
    bool nodePresent;
    int injected;  // 0: none
    const char* reason;
};

// Gives the test framework a readable name for the case; without it a failing case would be shown
// as raw bytes.
void PrintTo(const HeapOpenFailure& c, std::ostream* os)
{
    *os << c.name;
}

class HeapOpenFailureTest : public MemoryTest, public ::testing::WithParamInterface<HeapOpenFailure> {};

// Two lines are expected for one failed open: a fixed one naming the heap, and directly after it
// one with the path and the system's reason. The reason has to be captured before the first line
// is written, because writing a log line may itself change errno.
TEST_P(HeapOpenFailureTest, NamesTheNodeAndTheSystemsReasonAfterTheContractLine)
{
    IN_FRESH_PROCESS();
    const HeapOpenFailure& c = GetParam();
    Sim().SetHeapPresent("system_heap", c.nodePresent);
    if (c.injected != 0) {
        Sim().FailNextRequest(Request::kOpenNode, c.injected);
    }
    // A log file that is a folder: writing the contract line fails and changes
    // errno, so only an errno taken at the open names the open's reason.
    LogLevel displayed = HiLogHost::GetDisplayLevel();
    HiLogHost::SetDisplayLevel(LOG_ERROR);
    HiLogHost::SetLogFile(m_root.Path());
    {
        TestBuffer buffer(0);
        EXPECT_EQ(AllocFd(buffer), ERR_CAMERA_BUFFER_INVALID_OPERATION);
    }
    // Undone before the checks, since a failing ASSERT leaves the test at once and would skip the
    // restoring.
    HiLogHost::SetLogFile("");
    HiLogHost::SetDisplayLevel(displayed);
    Sim().SetHeapPresent("system_heap", true);
    std::string contract = "AllocSingleHeapFd<99>: [CBA]dmabuf heap client fd error, system_heap";
    std::string own = std::string("AllocSingleHeapFd<156>: [CBA]cannot open /dev/dma_heap/system_heap: ") + c.reason;
    std::vector<HiLogHost::CapturedLine> lines = m_log.Lines();
    // Finds the first line that contains the text; a miss gives the number of lines. Both texts
    // are asserted to occur once before their positions are compared, so a miss cannot pass as a
    // neighbour.
    auto at = [&lines](const std::string& text) {
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].text.find(text) != std::string::npos) {
                return i;
            }
        }
        return lines.size();
    };
    ASSERT_EQ(m_log.Count(contract), 1u);
    ASSERT_EQ(m_log.Count(own), 1u);
    EXPECT_EQ(at(own), at(contract) + 1) << "the system's reason follows the contract line";
    EXPECT_EQ(lines[at(own)].level, LOG_ERROR);
}

INSTANTIATE_TEST_SUITE_P(Reasons, HeapOpenFailureTest,
                         ::testing::Values(HeapOpenFailure{"absent", false, 0, "No such file or directory (errno 2)"},
                                           HeapOpenFailure{"refused", true, EACCES, "Permission denied (errno 13)"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The kernel takes at most DMA_BUF_NAME_LEN - 1 = 31 bytes.
struct NameCase {
    // requestor is the name the buffer is created with, expected the name the kernel should report
    // for it.
    const char* name;
    std::string requestor;
    std::string expected;
};

void PrintTo(const NameCase& c, std::ostream* os)
{
    *os << c.name;
}

class DmaBufNameTest : public MemoryTest, public ::testing::WithParamInterface<NameCase> {};

// The name is read back from the simulated kernel. No warning may appear either: an overlong name
// has to be cut before it is sent, not sent and refused.
TEST_P(DmaBufNameTest, EachBufferIsNamedAfterItsRequestorCutToTheKernelsLimit)
{
    const NameCase& c = GetParam();
    TestBuffer buffer(0, c.requestor);
    ASSERT_EQ(AllocFd(buffer), OK);
    DevSim::DmaBufInfo info = Sim().BufferInfo(buffer->m_sharedFd);
    ASSERT_TRUE(info.valid);
    EXPECT_EQ(info.name, c.expected);
    EXPECT_FALSE(m_log.Contains("NameAfterRequestor"));
}

// The last requestor has 35 characters, so its final four, "0x1f", are dropped. The one with
// exactly 31 shows that the limit itself still fits.
INSTANTIATE_TEST_SUITE_P(Requestors, DmaBufNameTest,
                         ::testing::Values(NameCase{"short", "preview", "preview"},
                                           NameCase{"atTheLimit", std::string(31, 'a'), std::string(31, 'a')},
                                           NameCase{"overTheLimit", "StreamPipelineCapture_Snapshot_0x1f",
                                                    "StreamPipelineCapture_Snapshot_"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The name does not affect the use of the memory, so a refusal costs a warning and no more:
// AllocFd returns OK, the descriptor is kept and marked, and the name stays empty.
TEST_F(CameraBufHeapTest, ARefusedNameIsAWarningAndTheBufferIsServed)
{
    Sim().FailNextRequest(Request::kBufSetName, EBUSY);
    TestBuffer buffer(0, "preview");
    ASSERT_EQ(AllocFd(buffer), OK);
    EXPECT_NE(buffer->m_state & BUF_STATE_HEAP_FD, 0u);
    EXPECT_EQ(Sim().BufferInfo(buffer->m_sharedFd).name, "");
    std::string line = "NameAfterRequestor<78>: [CBA]cannot name dmabuf(" + std::to_string(buffer->m_sharedFd) +
                       ") preview: Device or resource busy";
    std::vector<HiLogHost::CapturedLine> warning = m_log.Matching(line);
    ASSERT_EQ(warning.size(), 1u);
    EXPECT_EQ(warning[0].level, LOG_WARN);
    EXPECT_FALSE(m_log.Contains(DUMP_LINE));
}

TEST_F(CameraBufHeapTest, AFailedAllocationLogsDumpsAndLeavesTheBufferEmpty)
{
    Sim().FailRequest(Request::kHeapAlloc, 1, ENOMEM);
    TestBuffer buffer(UsageBit::SW_READ_OFTEN);
    EXPECT_EQ(AllocFd(buffer), ERR_CAMERA_BUFFER_INVALID_OPERATION);
    EXPECT_EQ(buffer->m_sharedFd, -1);
    EXPECT_EQ(buffer->m_state & BUF_STATE_HEAP_FD, 0u);
    // The text stops at the bracket because the heap's descriptor number after it varies from run
    // to run.
    EXPECT_EQ(m_log.Count("AllocSingleHeapFd<128>: [CBA]alloc fd failed, mClientFd("), 1u);
    EXPECT_TRUE(m_log.Contains("size(16384), usage(0x1), heapName(system_heap), dmabufFlags(0x1), requestor(MemTest)"));
    EXPECT_TRUE(m_log.Contains(DUMP_LINE));
    EXPECT_TRUE(m_log.Contains("AllocFd<180>: [CBA]alloc fd failed! requestor(MemTest)"));
}

// The time is judged after the kernel has answered, so a late answer brings a valid descriptor
// with it. That descriptor must be closed and kept out of the buffer, or nobody would own it.
TEST_F(CameraBufHeapTest, ASlowAllocationIsRejectedAndItsDescriptorClosed)
{
    constexpr uint64_t OVER_TIME_LIMIT_NS = 31ULL * 1000 * 1000 * 1000;
    // Applies to the first allocation alone. The same buffer can then allocate again below, which
    // shows that the elapsed time is not carried over.
    Sim().DelayRequest(Request::kHeapAlloc, 1, OVER_TIME_LIMIT_NS, DevSim::Repeat::kOnce);
    TestBuffer buffer(0);
    EXPECT_EQ(AllocFd(buffer), ERR_CAMERA_BUFFER_TIMEOUT);
    EXPECT_EQ(buffer->m_sharedFd, -1);
    EXPECT_EQ(buffer->m_state & BUF_STATE_HEAP_FD, 0u);
    EXPECT_EQ(Sim().Allocations().size(), 1u) << "the kernel did allocate";
    EXPECT_EQ(OpenDmaBufs(), 0u) << "and the descriptor it gave is closed";
    EXPECT_TRUE(m_log.Contains("AllocSingleHeapFd TIMEOUT!"));
    EXPECT_TRUE(m_log.Contains(DUMP_LINE));

    EXPECT_EQ(AllocFd(buffer), OK) << "the next allocation is timed afresh";
}

// Unlike a timeout, a failed clean leaves the descriptor in the buffer with its mark set, although
// the call reports an error. The caller must therefore still release the buffer after this
// failure, as that is what closes the descriptor.
TEST_F(CameraBufHeapTest, AFailedCleanFailsTheAllocationButTheBufferKeepsItsDescriptor)
{
    Sim().FailRequest(Request::kBufSync, 1, EINVAL);
    TestBuffer buffer(0);
    EXPECT_EQ(AllocFd(buffer), ERR_CAMERA_BUFFER_INVALID_OPERATION);
    EXPECT_TRUE(Sim().IsDmaBuf(buffer->m_sharedFd));
    EXPECT_NE(buffer->m_state & BUF_STATE_HEAP_FD, 0u) << "released with the buffer";
    EXPECT_EQ(m_log.Count("AllocSingleHeapFd<144>: [CBA]fail to clean cache after alloc dmabufheap memory! "
                          "heapName(system_heap)"),
              1u);
    EXPECT_TRUE(m_log.Contains(DUMP_LINE));
}

TEST_F(CameraBufHeapTest, FreeFdClosesTheDescriptorOnce)
{
    gHalLogLevel = 5;
    TestBuffer buffer(0);
    ASSERT_EQ(AllocFd(buffer), OK);
    int32_t fd = buffer->m_sharedFd;
    EXPECT_EQ(CameraBufHeap::Instance().FreeFd(*buffer), OK);
    EXPECT_EQ(buffer->m_sharedFd, -1);
    EXPECT_FALSE(Sim().IsDmaBuf(fd));
    EXPECT_EQ(m_log.Count("FreeFd<195>: [CBA]free fd success! requestor(MemTest)"), 1u);

    // The descriptor is already -1, so the second call succeeds without closing anything. Closing
    // the old number again could hit an unrelated file that has received it since.
    EXPECT_EQ(CameraBufHeap::Instance().FreeFd(*buffer), OK);
    EXPECT_EQ(m_log.Count("FreeFd<195>"), 1u) << "nothing to free, nothing logged";
    // FreeFd was called directly rather than through a full release, so the test clears the mark
    // itself before the buffer is destroyed.
    buffer->m_state &= ~BUF_STATE_HEAP_FD;
}

TEST_F(CameraBufHeapTest, SyncCacheInvalidatesForDirectionZeroAndCleansOtherwise)
{
    gHalLogLevel = 5;
    TestBuffer buffer(0);
    ASSERT_EQ(AllocFd(buffer), OK);
    const struct {
        uint8_t direction;
        uint64_t flags;
    } cases[] = {{0, INVALIDATE_FLAGS}, {1, CLEAN_FLAGS}, {2, CLEAN_FLAGS}, {0, INVALIDATE_FLAGS}};
    for (const auto& c : cases) {
        EXPECT_EQ(CameraBufHeap::Instance().SyncCache(*buffer, static_cast<HalCamera::SyncDirection>(c.direction)), OK);
        EXPECT_EQ(Sim().LastSyncFlags(buffer->m_sharedFd), c.flags) << "direction " << int{c.direction};
    }
    EXPECT_EQ(m_log.Count("SyncCache<224>: [CBA]sync cache success! dir(2), size(16384), requestor(MemTest)"), 1u);
}

TEST_F(CameraBufHeapTest, AFailedSyncLogsAndDumps)
{
    TestBuffer buffer(0);
    ASSERT_EQ(AllocFd(buffer), OK);
    // The clean during allocation already used the first sync, so the request to fail is the next
    // one after the current count.
    Sim().FailRequest(Request::kBufSync, Sim().RequestCount(Request::kBufSync) + 1, EINVAL);
    EXPECT_EQ(CameraBufHeap::Instance().SyncCache(*buffer, HalCamera::SYNC_DEVICE_TO_CPU),
              ERR_CAMERA_BUFFER_INVALID_OPERATION);
    std::string line = "SyncCache<218>: [CBA]sync cache failed! dir(0), shareFd(" + std::to_string(buffer->m_sharedFd) +
                       "), size(16384), requestor(MemTest)";
    EXPECT_EQ(m_log.Count(line), 1u);
    EXPECT_TRUE(m_log.Contains(DUMP_LINE));
}

class ShareAttrFdTest : public MemoryTest {};

// The second call must return the same number without asking the allocator again. The descriptor
// belongs to the singleton, so a caller must not close it.
TEST_F(ShareAttrFdTest, OneDescriptorServesTheProcess)
{
    IN_FRESH_PROCESS();
    int32_t fd = CameraBufHeap::Instance().GetShareAttrFd();
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(GrallocHost::IsAttrPage(fd));
    EXPECT_EQ(CameraBufHeap::Instance().GetShareAttrFd(), fd);
    EXPECT_EQ(GrallocHost::AllocAttrBufferCount(), 1u);
}

// The graphics allocator reads the announced reserved words past the header:
// a record shorter than they say, or a stray word, is read as the allocator's data.
TEST_F(ShareAttrFdTest, TheRecordGivenToTheAllocatorDescribesNoBuffer)
{
    // This function creates a page on each call, unlike GetShareAttrFd, so the test has to own the
    // descriptor and see that it is closed.
    HalCamera::UniqueFd page(HalCamera::AllocShareAttrFd());
    ASSERT_GE(page.Get(), 0);
    std::vector<unsigned char> expected(288, 0);
    // The words that must not be zero, by byte offset. All the other bytes of the 288 are expected
    // to stay 0.
    const struct {
        size_t offset;
        int32_t value;
    } words[] = {{0, -1}, {20, -1}, {48, 1}, {52, 57}, {56, -1}, {100, 1}, {112, 0x3141592}, {132, -1}};
    for (const auto& word : words) {
        for (size_t byte = 0; byte < sizeof(int32_t); ++byte) {
            // Lays each word out with its lowest byte first: 57 at offset 52 becomes 57, 0, 0, 0,
            // and -1 becomes four bytes of 0xff. The conversion to unsigned keeps the shift of a
            // negative value well defined.
            expected[word.offset + byte] = static_cast<unsigned char>(static_cast<uint32_t>(word.value) >> (8 * byte));
        }
    }
    std::vector<unsigned char> record = GrallocHost::LastAllocAttrRecord();
    // Fatal, because the loop below indexes both vectors with the same offset.
    ASSERT_EQ(record.size(), expected.size()) << "header and announced reserved words";
    for (size_t offset = 0; offset < expected.size(); ++offset) {
        EXPECT_EQ(static_cast<int>(record[offset]), static_cast<int>(expected[offset])) << "byte " << offset;
    }
}

TEST_F(ShareAttrFdTest, AFailedCreationIsRetriedByTheNextCall)
{
    IN_FRESH_PROCESS();
    const struct {
        GrallocHost::AttrFailure failure;
        const char* line;
    } cases[] = {
        {GrallocHost::AttrFailure::kStatus, "CreateShareAttrFd<63>: failed to alloc shareattrFd"},
        {GrallocHost::AttrFailure::kEmptySlot,
         "CreateShareAttrFd<68>: [CBA]Failed to allocate page for shared attribute region"},
    };
    // The allocator can fail by its status or by reporting success with an empty slot. Each must
    // give -1 and its own log line, and neither -1 may be remembered as the process's descriptor.
    for (const auto& c : cases) {
        GrallocHost::FailAllocAttrBuffer(c.failure);
        EXPECT_EQ(CameraBufHeap::Instance().GetShareAttrFd(), -1);
        EXPECT_EQ(m_log.Count(c.line), 1u);
    }
    int32_t fd = CameraBufHeap::Instance().GetShareAttrFd();
    EXPECT_TRUE(GrallocHost::IsAttrPage(fd));
    // Two failed attempts and the one that succeeded.
    EXPECT_EQ(GrallocHost::AllocAttrBufferCount(), 3u);
}

TEST_F(ShareAttrFdTest, ConcurrencyOfFirstCallsCreatesOneDescriptor)
{
    IN_FRESH_PROCESS();
    constexpr int THREADS = 8;
    std::atomic<bool> go{false};
    // -2 is neither a descriptor nor the -1 of a failure, so a thread that stored nothing stands
    // out. Each thread writes just its own element, which needs no lock.
    std::vector<int32_t> fds(THREADS, -2);
    std::vector<std::thread> threads;
    for (int i = 0; i < THREADS; ++i) {
        threads.emplace_back([&go, &fds, i] {
            // Holds all the threads until they have been started, so that their first calls
            // overlap. Without it the first thread could finish before the next one exists.
            while (!go.load()) {
                std::this_thread::yield();
            }
            fds[i] = CameraBufHeap::Instance().GetShareAttrFd();
        });
    }
    go = true;
    for (auto& thread : threads) {
        thread.join();
    }
    // One distinct value means that all eight threads got the same descriptor; the creation count
    // below confirms that none made a second page and discarded it.
    EXPECT_EQ(std::set<int32_t>(fds.begin(), fds.end()).size(), 1u);
    EXPECT_GE(fds[0], 0);
    EXPECT_EQ(GrallocHost::AllocAttrBufferCount(), 1u);
}

}  // namespace
}  // namespace CambufTest
