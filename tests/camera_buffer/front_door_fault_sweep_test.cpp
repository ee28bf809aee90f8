// Every kernel request that a front door operation makes to acquire memory or
// an address fails once in turn: the operation must report it (an empty
// reference, 0, null or a status), log the request's failure line, and leave
// nothing behind; the same operation run cleanly afterwards must succeed.
// Failed releases are swept by the address manager's own sweep.
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ashmem_attr_operator.h"
#include "buffer_handle.h"
#include "camera_buffer_status.h"
#include "camera_handle_adapter.h"
#include "front_door_fixture.h"

namespace CambufTest {
namespace {

using DevSim::Request;
using HalCamera::CameraBufferOperator;
using HalCamera::OK;

// The failure lines of the requests an operation acquires with.
struct AcquireLine {
    Request kind;
    const char* line;
};

// A kind may fail in more than one place, each with its line.
constexpr AcquireLine ACQUIRE_LINES[] = {
    {Request::kHeapAlloc, "alloc fd failed"},
    {Request::kBufSync, "fail to clean cache"},
    {Request::kBufSync, "sync cache failed!"},
    {Request::kMmap, "mmap failed!"},
    {Request::kMmap, "Failed to mmap shared attribute region"},
    {Request::kMapIova, "map iova failed!"},
    {Request::kGetPhys, "get physical address failed!"},
    {Request::kSyncLocalCache, "sync local cache failed!"},
};

bool IsAcquisition(Request kind)
{
    for (const AcquireLine& entry : ACQUIRE_LINES) {
        if (entry.kind == kind) {
            return true;
        }
    }
    return false;
}

bool LoggedFailureOf(const HiLogHost::LogCapture& log, Request kind)
{
    for (const AcquireLine& entry : ACQUIRE_LINES) {
        if (entry.kind == kind && log.Contains(entry.line)) {
            return true;
        }
    }
    return false;
}

// An operation through the front door on buffers made beforehand; true when
// every step succeeded.
struct Operation {
    const char* name;
    bool (*run)(const BufferRef& source);
};

bool Allocate(const BufferRef&)
{
    BufferRef buffer = CameraBufferOperator::AllocCamBuffer(64, 64, FORMAT_NV21, USAGE_CPU, "sweep");
    return buffer != nullptr;
}

bool AllocateContiguousWithPhysicalAddress(const BufferRef&)
{
    BufferRef buffer =
        CameraBufferOperator::AllocCamBuffer(64, 64, FORMAT_RGBA_8888, USAGE_CPU | USAGE_CONTIGUOUS, "sweep");
    return buffer != nullptr && buffer->GetPhyAddr() != 0;
}

bool Import(const BufferRef& source)
{
    int32_t fd = ::dup(source->GetSharedFd());
    bool ok = CameraBufferOperator::AllocCamBufferByFd(fd, PAGE, "sweep") != nullptr;
    DevSim::Simulator::Close(fd);
    return ok;
}

bool PackAndMap(const BufferRef& source)
{
    Description description = Description::Of(source, PAGE, PAGE);
    description.shareAttrFd = NewAttrPage();
    description.videoVariableInfoOffset = 0;
    BufferRef packed = CameraBufferOperator::PackCamBuffer(description, "sweep");
    return packed->GetApva() != nullptr && packed->GetAshmemAttrAddr() != nullptr && packed->GetIova(258, 0, true) != 0;
}

bool SplitAndMap(const BufferRef& source)
{
    BufferRef region = CameraBufferOperator::SplitCamBuffer(source, Region(PAGE, PAGE), "sweep");
    BufferRef inner = CameraBufferOperator::SplitCamBufferEx(region, {8, 8, FORMAT_RGBA_8888, USAGE_CPU, 0}, "sweep");
    return inner != nullptr && inner->GetIova(259, 0, true) != 0 && inner->GetIovaSize() != 0;
}

bool CloneAndMap(const BufferRef& source)
{
    BufferRef clone = CameraBufferOperator::CloneCamBuffer(source, "sweep");
    return clone->GetIova(256, 0, true) != 0;
}

bool MaintainThroughTheKernel(const BufferRef&)
{
    BufferRef big = CameraBufferOperator::AllocCamBuffer(1280, 1024, FORMAT_RGBA_8888, USAGE_CPU, "sweep");  // 5 MiB
    return big != nullptr && big->CacheInvalidateLocal(0, big->GetSize()) == OK && big->CacheClean() == OK;
}

bool BlackenAndSerialize(const BufferRef& source)
{
    Description description = Description::Of(source, 0, source->GetSize());
    std::memset(source->GetApva(), 0x11, source->GetSize());
    description.format = FORMAT_NV21;
    description.width = 64;
    description.height = 16;
    description.stride = 64;
    BufferRef packed = CameraBufferOperator::PackCamBuffer(description, "sweep");
    packed->BlackenBuffer();
    if (static_cast<const uint8_t*>(source->GetApva())[0] != 0) {
        return false;  // blackening has no status: its bytes tell
    }
    std::vector<uint8_t> record(28 + packed->GetSize());
    zk::SerializeInfo info{record.data(), record.size(), 0};
    return packed->GetSerializer()->Serialize(info) == 0;
}

// A handle made from a buffer with an attribute page of its own, marked
// through it: the first conversion maps the buffer on the default device.
bool ConvertAndMark(const BufferRef& source)
{
    Description description = Description::Of(source, 0, PAGE);
    description.usage = USAGE_CPU | (1ULL << 14);
    description.shareAttrFd = NewAttrPage();
    BufferRef packed = CameraBufferOperator::PackCamBuffer(description, "sweep");
    BufferHandle* handle = HalCamera::CameraHandleAdapter::ConvertHandleFromHalBuffer(packed, "sweep");
    HalCamera::AshmemAttrOperator::SetFbcType(packed, static_cast<HalCamera::AshmemAttrOperator::FbcType>(1));
    return handle != nullptr && handle->reserve[(128 - 56) / 4] != 0 &&
           HalCamera::AshmemAttrOperator::IsQuzoContent(packed);
}

// A pool over a heap buffer mapped on the default device, and parts of it:
// the parts make no request of their own, so every failure is the pool
// buffer's, and the pool is destroyed whatever happened.
bool PoolOverAHeapBuffer(const BufferRef&)
{
    BufferRef poolBuffer = CameraBufferOperator::AllocCamBuffer(256, 256, FORMAT_RGBA_8888, USAGE_CPU, "sweep-pool");
    if (poolBuffer == nullptr || poolBuffer->GetIova(256, 0, true) == 0) {
        return false;
    }
    uint32_t index = 0;
    if (CameraBufferOperator::CreateMemoryPool(poolBuffer, HalCamera::ALLOCATOR_TYPE_DYNAMIC_FIT,
                                               HalCamera::ALLOC_ALGO_FIRST_FIT, 4096, index) != OK) {
        return false;
    }
    bool ok = false;
    {
        BufferRef first = CameraBufferOperator::AllocCamBufferFromMemPool(index, 8192u, "sweep-part");
        BufferRef second = CameraBufferOperator::AllocCamBufferFromMemPool(index, 8192u, "sweep-part");
        ok = first != nullptr && second != nullptr && first->GetApva() != nullptr &&
             second->GetIova(256, 0, true) != 0 && second->CacheCleanLocal(0, PAGE) == OK;
    }
    return CameraBufferOperator::DestroyMemoryPool(index) == OK && ok;
}

const Operation OPERATIONS[] = {
    {"allocate", Allocate},
    {"allocateContiguousWithPhysicalAddress", AllocateContiguousWithPhysicalAddress},
    {"import", Import},
    {"packAndMap", PackAndMap},
    {"splitAndMap", SplitAndMap},
    {"cloneAndMap", CloneAndMap},
    {"maintainThroughTheKernel", MaintainThroughTheKernel},
    {"blackenAndSerialize", BlackenAndSerialize},
    {"convertAndMark", ConvertAndMark},
    {"poolOverAHeapBuffer", PoolOverAHeapBuffer},
};

class FrontDoorFaultSweep : public FrontDoorTest, public ::testing::WithParamInterface<Operation> {
protected:
    // The kinds of the requests one run made, in order.
    std::vector<Request> RunOnce(uint64_t failAt, bool& succeeded)
    {
        BufferRef source = Rgba(64);
        EXPECT_NE(source, nullptr);
        size_t historyBase = Sim().RequestHistory().size();
        if (failAt != 0) {
            Sim().FailRequestAt(Sim().TotalRequestCount() + failAt);
        }
        succeeded = GetParam().run(source);
        Sim().ClearFaults();
        std::vector<Request> history = Sim().RequestHistory();
        return std::vector<Request>(history.begin() + static_cast<std::ptrdiff_t>(historyBase), history.end());
    }
};

TEST_P(FrontDoorFaultSweep, EveryFailedAcquisitionIsReportedLoggedAndReleased)
{
    bool succeeded = false;
    (void)RunOnce(0, succeeded);  // opens the devices and heaps the operation uses
    std::vector<Request> requests = RunOnce(0, succeeded);
    ASSERT_TRUE(succeeded);
    size_t swept = 0;
    for (uint64_t failAt = 1; failAt <= requests.size(); ++failAt) {
        if (!IsAcquisition(requests[failAt - 1])) {
            continue;  // a release or a close
        }
        SCOPED_TRACE(std::string(DevSim::RequestName(requests[failAt - 1])) + " at " + std::to_string(failAt));
        m_log.Clear();
        (void)RunOnce(failAt, succeeded);
        EXPECT_FALSE(succeeded);
        EXPECT_TRUE(LoggedFailureOf(m_log, requests[failAt - 1]));
        EXPECT_EQ(Leaks(), std::vector<std::string>{});
        (void)RunOnce(0, succeeded);
        EXPECT_TRUE(succeeded) << "a clean run afterwards";
        ++swept;
    }
    EXPECT_GT(swept, 0u);
}

INSTANTIATE_TEST_SUITE_P(Operations, FrontDoorFaultSweep, ::testing::ValuesIn(OPERATIONS),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace CambufTest
