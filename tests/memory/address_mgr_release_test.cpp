/*
 * Checks in what order, and how completely, a buffer gives up its resources. Each test prepares a
 * buffer and calls ReleaseResource; the ordering tests note the length of the simulator's request
 * history first, so that they judge just the requests the release made. CPU mapping, device
 * mappings and the secure reset must come before the descriptor is closed, and the buffer's state
 * and its monitor record must end up cleared. Allocated and packed buffers close their descriptor,
 * while an imported one leaves it to the importer.
 */
#include <fcntl.h>
#include <linux/dma-heap.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "fake_camera_buffer.h"
#include "hitrace_capture.h"
#include "log/osa.h"
#include "memory_fixture.h"
#include "test_buffer.h"
#include "usage.h"

namespace CambufTest {
namespace {

using DevSim::Request;
using HalCamera::BUF_STATE_IOVA;
using HalCamera::Buffer;
using HalCamera::BufferAddressMgr;
using HalCamera::MonitorRegistry;
using HalCamera::OK;
using HalCamera::Os::Osa;
namespace UsageBit = HalCamera::UsageBit;

// A DMA-buf made the way another component would make it.
int AllocDmaBuf(uint64_t length)
{
    int heap = Osa::Open("/dev/dma_heap/system_heap", O_RDONLY | O_CLOEXEC);
    dma_heap_allocation_data request{};
    request.len = length;
    request.fd_flags = O_RDWR | O_CLOEXEC;
    int ret = Osa::Ioctl(heap, DMA_HEAP_IOCTL_ALLOC, &request);
    // The buffer's descriptor does not depend on the heap's, so the heap can be closed before the
    // result is examined. The caller owns the descriptor returned.
    Osa::Close(heap);
    return ret < 0 ? -1 : static_cast<int>(request.fd);
}

// The release requests among the requests made since `from`.
std::vector<Request> ReleaseRequestsSince(DevSim::Simulator& sim, size_t from)
{
    std::vector<Request> history = sim.RequestHistory();
    std::vector<Request> releases;
    // The filter keeps the original order, so comparing the result with an expected list checks
    // sequence and number at once.
    for (size_t i = from; i < history.size(); ++i) {
        Request kind = history[i];
        if (kind == Request::kMunmap || kind == Request::kUnmapIova || kind == Request::kReleaseSecBoot ||
            kind == Request::kClose) {
            releases.push_back(kind);
        }
    }
    return releases;
}

class ReleaseResourceTest : public MemoryTest {};

TEST_F(ReleaseResourceTest, MappingsGoBeforeTheDescriptor)
{
    TestBuffer buffer(UsageBit::SW_READ_OFTEN);
    ASSERT_EQ(buffer.AllocMem(), OK);
    ASSERT_EQ(BufferAddressMgr::RequestIova(*buffer, *buffer, 256, 0), OK);
    ASSERT_EQ(BufferAddressMgr::RequestIova(*buffer, *buffer, 258, TEST_SIZE), OK);
    size_t from = Sim().RequestHistory().size();
    HiTraceHost::TraceCapture trace;

    BufferAddressMgr::ReleaseResource(*buffer, *buffer);

    // One munmap for the CPU view that AllocMem set up, one unmap each for 256 and 258, then the
    // close.
    std::vector<Request> expected = {Request::kMunmap, Request::kUnmapIova, Request::kUnmapIova, Request::kClose};
    EXPECT_EQ(ReleaseRequestsSince(Sim(), from), expected);
    EXPECT_EQ(buffer->m_state, 0u);
    EXPECT_EQ(buffer->m_apva, nullptr);
    EXPECT_EQ(buffer->m_sharedFd, -1);
    auto record = MonitorRegistry::Instance()->FindBufferRecord(*buffer);
    ASSERT_TRUE(record.has_value());
    EXPECT_FALSE(record->productFd);
    EXPECT_FALSE(record->productApva);
    EXPECT_FALSE(record->productIova);
    EXPECT_TRUE(record->iovaMap.empty());
    EXPECT_EQ(MonitorRegistry::Instance()->GetTotalAllocSize(), 0u);
    std::vector<std::string> labels = trace.StartedLabels();
    std::vector<std::string> expectedLabels = {"ReleaseResource", "CameraBufHeap::FreeFd 16384"};
    EXPECT_EQ(labels, expectedLabels);
}

// The state marks alone tell the release what there is to undo. With none set it sends no request
// at all, and the trace label is the sole sign that it ran.
TEST_F(ReleaseResourceTest, ABufferWithoutMarksOnlyTraces)
{
    TestBuffer buffer(0);
    buffer->m_state = 0;
    size_t from = Sim().RequestHistory().size();
    HiTraceHost::TraceCapture trace;
    BufferAddressMgr::ReleaseResource(*buffer, *buffer);
    EXPECT_EQ(Sim().RequestHistory().size(), from);
    EXPECT_EQ(trace.StartedLabels(), std::vector<std::string>{"ReleaseResource"});
}

TEST_F(ReleaseResourceTest, ASecureBufferIsResetBeforeItsDescriptorCloses)
{
    TestBuffer buffer(UsageBit::SECURE);
    ASSERT_EQ(buffer.AllocMem(), OK);
    buffer->m_state |= BUF_STATE_IOVA;  // as the secure set-up marks it
    size_t from = Sim().RequestHistory().size();
    // Read while the descriptor is open, because the release closes it and the identity could not
    // be looked up afterwards.
    DevSim::InodeId id = DevSim::IdOf(buffer->m_sharedFd);

    BufferAddressMgr::ReleaseResource(*buffer, *buffer);

    // The reset refers to the buffer through its descriptor, so it has to come first. No unmap is
    // expected, although the address mark is set.
    std::vector<Request> expected = {Request::kReleaseSecBoot, Request::kClose};
    EXPECT_EQ(ReleaseRequestsSince(Sim(), from), expected);
    EXPECT_EQ(Sim().LastSecureReset().buffer, id);
}

// The descriptor arrives ready-made in the buffer description, yet releasing the buffer closes it:
// ownership passes to the Buffer along with the description.
TEST_F(ReleaseResourceTest, APackedBufferClosesTheDescriptorItWasGiven)
{
    FakeCameraBuffer info;
    info.width = TEST_WIDTH;
    info.height = TEST_HEIGHT;
    info.format = TEST_FORMAT;
    info.size = TEST_SIZE;
    info.sharedFd = AllocDmaBuf(TEST_SIZE);
    ASSERT_GE(info.sharedFd, 0);
    auto buffer = std::make_unique<Buffer>(info, "Packed");
    MonitorRegistry::Instance()->AddMonitorImportCameraBuffer(*buffer, *buffer, *buffer);
    MonitorRegistry::Instance()->AddMonitorFd(*buffer);

    BufferAddressMgr::ReleaseResource(*buffer, *buffer);
    EXPECT_FALSE(Sim().IsDmaBuf(info.sharedFd));
    EXPECT_EQ(buffer->m_sharedFd, -1);
    EXPECT_FALSE(MonitorRegistry::Instance()->FindBufferRecord(*buffer)->productFd);
}

TEST_F(ReleaseResourceTest, AnImportedBufferIsUnmappedButItsDescriptorStays)
{
    int fd = AllocDmaBuf(TEST_SIZE);
    ASSERT_GE(fd, 0);
    {
        // 16384 - 100 = 16284 bytes is not a whole number of pages, so the check for leftover
        // mappings also covers a length that ends inside a page.
        auto buffer = std::make_unique<Buffer>(HalCamera::IMPORTED_FD, fd, TEST_SIZE - 100, "Imported");
        MonitorRegistry::Instance()->AddMonitorImportCameraBuffer(*buffer, *buffer, *buffer);
        ASSERT_EQ(BufferAddressMgr::MapApva(*buffer), OK);
        EXPECT_EQ(LeakedMemfdMappings().size(), 1u);

        BufferAddressMgr::ReleaseResource(*buffer, *buffer);
        EXPECT_EQ(buffer->m_apva, nullptr);
        EXPECT_EQ(buffer->m_state, 0u);
    }
    // Checked after the inner scope, so neither the release nor the destruction of the Buffer may
    // have closed the descriptor. The test made it and closes it itself.
    EXPECT_TRUE(Sim().IsDmaBuf(fd)) << "the importer still owns it";
    EXPECT_TRUE(LeakedMemfdMappings().empty());
    Osa::Close(fd);
}

}  // namespace
}  // namespace CambufTest
