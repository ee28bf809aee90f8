// Every fallible kernel request of each scenario fails in turn, once and from
// then on, with the error the kernel gives. Each run must return its
// documented status, log its documented line and leave nothing behind but
// what the kernel refused to release; a clean run after it must succeed.
#include <iostream>

#include <gtest/gtest.h>

#include "camera_buffer_status.h"
#include "case_name.h"
#include "log/osa.h"
#include "memory/cam_buf_ioctl.h"
#include "memory/camera_buf_heap.h"
#include "memory/camera_mmu.h"
#include "memory_fixture.h"
#include "test_buffer.h"
#include "usage.h"

namespace CambufTest {
namespace {

using DevSim::Repeat;
using DevSim::Request;
using HalCamera::BufferAddressMgr;
using HalCamera::ERR_CAMERA_BUFFER_INVALID_OPERATION;
using HalCamera::OK;
using HalCamera::Os::Osa;
namespace UsageBit = HalCamera::UsageBit;

// Ties a kind of failing request to the status and log line expected from the action that made it.
// The sweep looks entries up by kind, so one entry has to hold for every scenario that makes such
// a request.
struct Outcome {
    Request kind;
    int32_t status;       // of the action that made the request; a release has none
    const char* line;     // nullptr: the failure is silent
    bool goesOn = false;  // the action carries on to its next request
};

// What the failure of each kind of request leads to.
constexpr Outcome OUTCOMES[] = {
    {Request::kHeapAlloc, ERR_CAMERA_BUFFER_INVALID_OPERATION, "AllocSingleHeapFd<128>: [CBA]alloc fd failed"},
    {Request::kBufSetName, OK, "NameAfterRequestor<78>: [CBA]cannot name dmabuf", true},
    {Request::kBufSync, ERR_CAMERA_BUFFER_INVALID_OPERATION, "AllocSingleHeapFd<144>: [CBA]fail to clean cache"},
    {Request::kMmap, ERR_CAMERA_BUFFER_INVALID_OPERATION, "MapApva<176>: [CBA]mmap failed!"},
    {Request::kMapIova, ERR_CAMERA_BUFFER_INVALID_OPERATION, "MapIova<240>: [CBA]map iova failed!"},
    {Request::kGetPhys, ERR_CAMERA_BUFFER_INVALID_OPERATION, "AcquirePhyAddr<110>: [CBA]get physical address failed!"},
    {Request::kReleaseSecBoot, ERR_CAMERA_BUFFER_INVALID_OPERATION, "ResetSecMem<151>: [CBA]reset secmem failed!"},
    {Request::kMunmap, OK, "UnmapApva<198>: [CBA]unmap apva failed!"},
    {Request::kUnmapIova, OK, "UnmapIova<343>: [CBA]unmap iova failed!"},
    {Request::kClose, OK, nullptr},  // Linux releases the descriptor even then
};

// Gives nullptr for a kind that has no entry. The sweep asserts on that, so a scenario that starts
// to make a new kind of request fails until OUTCOMES describes it.
const Outcome* OutcomeOf(Request kind)
{
    for (const Outcome& outcome : OUTCOMES) {
        if (outcome.kind == kind) {
            return &outcome;
        }
    }
    return nullptr;
}

// One row of the sweep. The setup brings a fresh buffer to the starting state, and only the
// requests made by the action are counted and failed. The two flags choose which state the buffer
// must have after a failure.
struct Scenario {
    const char* name;
    uint64_t usage;
    void (*setup)(TestBuffer&);      // runs without faults
    int32_t (*action)(TestBuffer&);  // the requests swept
    bool isRelease = false;          // goes on after a failure and reports nothing
    // A failed allocation gives back everything; any other failed step only
    // leaves its own mark unset.
    bool releasesOnFailure = false;
};

void NoSetup(TestBuffer&) {}

// Takes just the heap descriptor and enters it in the monitor directly instead of going through
// AllocMem, so that the CPU mapping is left for the action to request.
void HeapOnly(TestBuffer& buffer)
{
    ASSERT_EQ(HalCamera::CameraBufHeap::Instance().AllocFd(*buffer, *buffer), OK);
    HalCamera::CameraBufferMonitor::Instance()->AddMonitorFd(*buffer);
}

void Allocated(TestBuffer& buffer)
{
    ASSERT_EQ(buffer.AllocMem(), OK);
}

// Writes an address for device type 256 and its state mark by hand. No driver mapping is
// requested, so none has to be unmapped later.
void SecureSetUp(TestBuffer& buffer)
{
    ASSERT_EQ(buffer.AllocMem(), OK);
    buffer->SetIova(0x4000000, 256);
    buffer->m_state |= HalCamera::BUF_STATE_IOVA;
}

// Maps the buffer for two device types, 256 and 258, so that the release has more than one driver
// mapping to undo and a refused unmap can be followed by another.
void MappedEverywhere(TestBuffer& buffer)
{
    ASSERT_EQ(buffer.AllocMem(), OK);
    ASSERT_EQ(BufferAddressMgr::RequestIova(*buffer, *buffer, 256, 0), OK);
    ASSERT_EQ(BufferAddressMgr::RequestIova(*buffer, *buffer, 258, TEST_SIZE), OK);
}

int32_t AllocMem(TestBuffer& buffer)
{
    return buffer.AllocMem();
}

int32_t CpuMap(TestBuffer& buffer)
{
    return BufferAddressMgr::RequestApva(*buffer, *buffer);
}

int32_t DefaultDeviceMap(TestBuffer& buffer)
{
    return BufferAddressMgr::RequestIova(*buffer, *buffer, 256, 0);
}

// Uses a type other than 256 and passes a size, where DefaultDeviceMap passes 0.
int32_t OtherDeviceMap(TestBuffer& buffer)
{
    return BufferAddressMgr::RequestIova(*buffer, *buffer, 263, TEST_SIZE);
}

int32_t PhysicalAddress(TestBuffer& buffer)
{
    return BufferAddressMgr::RequestPhyAddr(*buffer, *buffer);
}

int32_t SecureReset(TestBuffer& buffer)
{
    return BufferAddressMgr::ResetSecMem(*buffer, *buffer);
}

// ReleaseResource gives no status to check here, so the constant OK only fits the action
// signature. A failed release shows in the log, the state marks and the mappings left over.
int32_t Release(TestBuffer& buffer)
{
    BufferAddressMgr::ReleaseResource(*buffer, *buffer);
    return OK;
}

using CambufTest::operator<<;

// RunOnce plays the scenario on a new buffer, with or without a fault, and the test body compares
// what it returns with OUTCOMES. Things the kernel refused to release are checked and cleaned up
// inside RunOnce, so the leak checks that follow can demand an empty result.
class FaultSweepTest : public MemoryTest, public ::testing::WithParamInterface<Scenario> {
protected:
    // What one run hands back. In a run without faults the length of requests is the number of
    // ordinals to sweep, and its order tells which kind sits at which ordinal.
    struct Run {
        int32_t status = OK;
        uint32_t stateBefore = 0;  // the buffer's marks around the action
        uint32_t stateAfter = 0;
        std::vector<Request> requests;  // made by the action
        size_t refusedMunmaps = 0;
        size_t refusedUnmaps = 0;
    };

    // One run of the scenario on a fresh buffer; fault at ordinal k of the
    // action's requests (0: none).
    Run RunOnce(uint64_t k, Repeat repeat)
    {
        const Scenario& s = GetParam();
        Run run;
        TestBuffer buffer(s.usage, "Sweep");
        s.setup(buffer);
        // Kept so that a driver mapping whose unmap was refused can still be named.
        int keep = Osa::Dup(buffer->m_sharedFd);
        // Taken after the setup and the duplicate, so ordinals count from the first request of the
        // action. With 7 requests made so far, k = 2 fails request 9.
        uint64_t base = Sim().TotalRequestCount();
        size_t historyBase = Sim().RequestHistory().size();
        if (k != 0) {
            Sim().FailRequestAt(base + k, 0, repeat);
        }
        run.stateBefore = buffer->m_state;
        run.status = s.action(buffer);
        run.stateAfter = buffer->m_state;
        // Must precede the cleanup below. With kFromThenOn the faults would otherwise also hit the
        // requests that release the buffer.
        Sim().ClearFaults();
        // Read before the cleanup, so requests holds nothing but what the action made.
        std::vector<Request> history = Sim().RequestHistory();
        for (size_t i = historyBase; i < history.size(); ++i) {
            uint64_t ordinal = i - historyBase + 1;
            // Repeats the simulator's choice of victims. For k = 2, kOnce marks ordinal 2 alone,
            // while kFromThenOn marks 2, 3 and onwards.
            bool failed = k != 0 && (ordinal == k || (repeat == Repeat::kFromThenOn && ordinal > k));
            run.refusedMunmaps += (failed && history[i] == Request::kMunmap) ? 1 : 0;
            run.refusedUnmaps += (failed && history[i] == Request::kUnmapIova) ? 1 : 0;
            run.requests.push_back(history[i]);
        }
        // The address is still held although its state mark is gone, which is how a refused munmap
        // leaves the buffer. The mapping is undone here by hand, and the pointer cleared so that
        // it is not used again.
        if (buffer->m_apva != nullptr && (buffer->m_state & HalCamera::BUF_STATE_APVA) == 0) {
            EXPECT_EQ(LeakedMemfdMappings().size(), run.refusedMunmaps);
            Osa::Munmap(buffer->m_apva, buffer->size);
            buffer->m_apva = nullptr;
        }
        buffer.Destroy();
        // Checked after Destroy, when the only driver mappings that may remain are those whose
        // unmap was made to fail.
        EXPECT_EQ(Sim().MappingCount(), run.refusedUnmaps);
        UnmapWhatTheDriverKept(keep);
        // The duplicate is negative when there was no descriptor to copy, and then there is
        // nothing to close.
        if (keep >= 0) {
            Osa::Close(keep);
        }
        return run;
    }

    // Walks the simulator's mappings and undoes them with the raw ioctl, since the buffer that
    // made them is already destroyed. The shared descriptor must refer to the same buffer, which
    // is why RunOnce keeps a duplicate.
    void UnmapWhatTheDriverKept(int shareFd)
    {
        for (uint32_t index = 0; index < DevSim::kCamDeviceCount; ++index) {
            for (const DevSim::IommuMapping& mapping : Sim().Mappings(index)) {
                cam_buf_ioctl_data request{};
                request.share_fd = shareFd;
                request.type = CAM_BUF_UNMAP_IOVA;
                request.iommu.iova = mapping.iova;
                request.iommu.iova_size = mapping.sizeField;
                int devFd =
                    HalCamera::CameraMmu::Instance()->GetCameraDevFd(HalCamera::CAMERA_DEVICE_TYPE_FIRST + index);
                EXPECT_EQ(Osa::Ioctl(devFd, CAM_BUF_IOCTL, &request), 0);
            }
        }
    }
};

TEST_P(FaultSweepTest, EveryFailingRequestIsReportedAndReleasesWhatWasTaken)
{
    const Scenario& s = GetParam();
    (void)RunOnce(0, Repeat::kOnce);  // opens the devices and heaps the scenario uses
    // The run before has already opened what stays open, so this count matches what the faulted
    // runs will request.
    Run counting = RunOnce(0, Repeat::kOnce);
    ASSERT_EQ(counting.status, OK);
    const uint64_t k = counting.requests.size();
    // A scenario without requests would pass with nothing swept.
    ASSERT_GT(k, 0u);
    // Counts the two runs above. An ordinal adds four, a faulted and a clean run for both repeat
    // modes, so K = 5 gives 22 runs.
    uint64_t runs = 2;
    for (uint64_t failAt = 1; failAt <= k; ++failAt) {
        const Outcome* outcome = OutcomeOf(counting.requests[failAt - 1]);
        ASSERT_NE(outcome, nullptr) << DevSim::RequestName(counting.requests[failAt - 1]);
        for (Repeat repeat : {Repeat::kOnce, Repeat::kFromThenOn}) {
            SCOPED_TRACE(std::string(DevSim::RequestName(outcome->kind)) + " at " + std::to_string(failAt) +
                         (repeat == Repeat::kOnce ? " once" : " from then on"));
            // Without this the expected line could come from an earlier run.
            m_log.Clear();
            Run faulted = RunOnce(failAt, repeat);
            // Past a failure the action carries on from, the next failing request decides.
            const Outcome* deciding = outcome;
            // Ordinals start at 1 and the vector at 0, so requests[failAt] is the request after
            // the failed one. If naming fails at ordinal 2 from then on and ordinal 3 is an mmap,
            // the mmap decides the status. If no request follows, the naming outcome stands and
            // the status is OK.
            for (uint64_t next = failAt; deciding->goesOn && repeat == Repeat::kFromThenOn && next < k; ++next) {
                deciding = OutcomeOf(counting.requests[next]);
                ASSERT_NE(deciding, nullptr) << DevSim::RequestName(counting.requests[next]);
            }
            // A release carries on past failures and has no status of its own, so the table's
            // status does not apply to it.
            EXPECT_EQ(faulted.status, s.isRelease ? OK : deciding->status);
            if (s.isRelease || (s.releasesOnFailure && faulted.status != OK)) {
                EXPECT_EQ(faulted.stateAfter, 0u);
            } else if (faulted.status != OK) {
                // A failed mapping or reset must leave the marks as the setup made them, so that a
                // caller can still release the buffer by them.
                EXPECT_EQ(faulted.stateAfter, faulted.stateBefore);
            }
            // Looks for the line of the first failure, not the deciding one, because it has to be
            // logged even when the action carries on.
            if (outcome->line != nullptr) {
                EXPECT_TRUE(m_log.Contains(outcome->line)) << outcome->line;
            }
            EXPECT_EQ(Leaks(), std::vector<std::string>{});
            // Shows that the failure left no lasting damage in state shared between buffers.
            EXPECT_EQ(RunOnce(0, Repeat::kOnce).status, OK) << "a clean run afterwards";
            EXPECT_EQ(Leaks(), std::vector<std::string>{});
            runs += 2;
        }
    }
    std::cout << "[ sweep ] " << s.name << ": K=" << k << ", runs=" << runs << std::endl;
    RecordProperty("K", static_cast<int>(k));
    RecordProperty("runs", static_cast<int>(runs));
}

// The allocation rows set releasesOnFailure and the two release rows set isRelease. The remaining
// rows keep both flags false and so expect unchanged marks. The name becomes part of the test name
// and must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, FaultSweepTest,
    ::testing::Values(Scenario{"allocPlain", 0, NoSetup, AllocMem, false, true},
                      Scenario{"allocSwRead", UsageBit::SW_READ_OFTEN, NoSetup, AllocMem, false, true},
                      Scenario{"allocSecure", UsageBit::SECURE, NoSetup, AllocMem, false, true},
                      Scenario{"allocContiguous", UsageBit::CONTIGUOUS, NoSetup, AllocMem, false, true},
                      Scenario{"allocIspNn", UsageBit::ISP_NN, NoSetup, AllocMem, false, true},
                      Scenario{"allocSecureIris", UsageBit::SECURE | UsageBit::IRIS_DAEMON, NoSetup, AllocMem, false,
                               true},
                      Scenario{"cpuMap", 0, HeapOnly, CpuMap},
                      Scenario{"defaultDeviceMap", 0, Allocated, DefaultDeviceMap},
                      Scenario{"otherDeviceMap", 0, Allocated, OtherDeviceMap},
                      Scenario{"physicalAddress", UsageBit::CONTIGUOUS, Allocated, PhysicalAddress},
                      Scenario{"secureReset", UsageBit::SECURE, SecureSetUp, SecureReset},
                      Scenario{"release", UsageBit::SW_READ_OFTEN, MappedEverywhere, Release, true},
                      Scenario{"releaseSecure", UsageBit::SECURE, SecureSetUp, Release, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace CambufTest
