/*
 * Checks how BufferAddressMgr allocates a buffer, maps it for the CPU and undoes both when a step
 * fails. Each test drives a TestBuffer against simulated device requests, which can be counted or
 * made to fail. The outcome is then read from several places that must agree: the buffer's own
 * fields and state bits, its record in CameraBufferMonitor, and the log. A failed step must leave
 * no state bit or descriptor behind.
 */
#include <cstring>

#include <gtest/gtest.h>

#include "camera_buffer_status.h"
#include "hitrace_capture.h"
#include "memory_fixture.h"
#include "test_buffer.h"
#include "usage.h"

namespace CambufTest {
namespace {

using DevSim::Request;
using HalCamera::BUF_STATE_APVA;
using HalCamera::BUF_STATE_HEAP_FD;
using HalCamera::BUF_STATE_OWN_ALLOC;
using HalCamera::BufferAddressMgr;
using HalCamera::CameraBufferMonitor;
using HalCamera::ERR_CAMERA_BUFFER_INVALID_OPERATION;
using HalCamera::OK;
namespace UsageBit = HalCamera::UsageBit;

constexpr const char* DUMP_LINE = "DumpMemInfoLog<459>";

HalCamera::MonitorBufferInfo RecordOf(const TestBuffer& buffer)
{
    auto record = CameraBufferMonitor::Instance()->FindBufferRecord(*buffer);
    // A buffer without a record yields a default-built one, so callers can compare fields without
    // checking for absence first.
    return record.value_or(HalCamera::MonitorBufferInfo{});
}

class AllocMemTest : public MemoryTest {};

TEST_F(AllocMemTest, AnOwnBufferGetsADescriptorAndAWritableCpuMapping)
{
    HiTraceHost::TraceCapture trace;
    TestBuffer buffer(UsageBit::SW_READ_OFTEN);
    ASSERT_EQ(buffer.AllocMem(), OK);

    EXPECT_EQ(buffer->m_state, BUF_STATE_OWN_ALLOC | BUF_STATE_HEAP_FD | BUF_STATE_APVA);
    ASSERT_NE(buffer->m_apva, nullptr);
    // Writing all TEST_SIZE bytes proves that the whole mapping is there and writable, not just
    // its first page.
    std::memset(buffer->m_apva, 0x5A, TEST_SIZE);
    HalCamera::MonitorBufferInfo record = RecordOf(buffer);
    EXPECT_EQ(record.fd, buffer->m_sharedFd);
    EXPECT_TRUE(record.productFd);
    EXPECT_EQ(record.apva, reinterpret_cast<uint64_t>(buffer->m_apva));
    EXPECT_TRUE(record.productApva);
    EXPECT_EQ(CameraBufferMonitor::Instance()->GetTotalAllocSize(), TEST_SIZE);

    std::vector<std::string> labels = trace.StartedLabels();
    // Labels come in the order the sections start: AllocMem opens first, and the descriptor has to
    // exist before it can be mapped.
    std::vector<std::string> expected = {"BufferAddressMgr::AllocMem 16384", "CameraBufHeap::AllocFd 16384",
                                         "BufferAddressMgr::MapApva"};
    EXPECT_EQ(labels, expected);
}

TEST_F(AllocMemTest, ASecureBufferGetsNoCpuMapping)
{
    // The count is compared with its value beforehand, so requests made during setup don't matter.
    uint64_t mmapsBefore = Sim().RequestCount(Request::kMmap);
    TestBuffer buffer(UsageBit::SECURE);
    ASSERT_EQ(buffer.AllocMem(), OK);
    EXPECT_EQ(buffer->m_state, BUF_STATE_OWN_ALLOC | BUF_STATE_HEAP_FD);
    EXPECT_EQ(buffer->m_apva, nullptr);
    EXPECT_EQ(Sim().RequestCount(Request::kMmap), mmapsBefore);
    EXPECT_FALSE(RecordOf(buffer).productApva);
}

TEST_F(AllocMemTest, AFailedHeapAllocationReleasesWhatTheBufferMarked)
{
    // The number picks which request of that kind fails, here the first heap allocation. State 0
    // afterwards shows that the bits marked on the way were taken back.
    Sim().FailRequest(Request::kHeapAlloc, 1, ENOMEM);
    TestBuffer buffer(0);
    EXPECT_EQ(buffer.AllocMem(), ERR_CAMERA_BUFFER_INVALID_OPERATION);
    EXPECT_EQ(buffer->m_state, 0u);
    EXPECT_EQ(buffer->m_sharedFd, -1);
}

TEST_F(AllocMemTest, AFailedCpuMappingFreesTheNewDescriptor)
{
    // Requests so far plus one means the next mmap, however many came earlier. The heap allocation
    // has succeeded by then, so this is the path where a live descriptor must be closed again: no
    // dma-buf stays open and the monitor's record goes back to -1.
    Sim().FailRequest(Request::kMmap, Sim().RequestCount(Request::kMmap) + 1, ENOMEM);
    TestBuffer buffer(0);
    EXPECT_EQ(buffer.AllocMem(), ERR_CAMERA_BUFFER_INVALID_OPERATION);
    EXPECT_EQ(buffer->m_state, 0u);
    EXPECT_EQ(buffer->m_sharedFd, -1);
    EXPECT_EQ(buffer->m_apva, nullptr);
    EXPECT_EQ(OpenDmaBufs(), 0u);
    HalCamera::MonitorBufferInfo record = RecordOf(buffer);
    EXPECT_FALSE(record.productFd);
    EXPECT_EQ(record.fd, -1);
    EXPECT_EQ(m_log.Count("MapApva<176>: [CBA]mmap failed! sharedFd("), 1u);
    EXPECT_TRUE(m_log.Contains("size(16384), requestor(MemTest)"));
    EXPECT_TRUE(m_log.Contains(DUMP_LINE));
}

TEST_F(AllocMemTest, RequestApvaRefusesASecureUsage)
{
    TestBuffer buffer(UsageBit::SECURE);
    // Allocation of a secure buffer succeeds without a mapping; the refusal comes only when the
    // CPU address is asked for explicitly.
    ASSERT_EQ(buffer.AllocMem(), OK);
    EXPECT_EQ(BufferAddressMgr::RequestApva(*buffer, *buffer), ERR_CAMERA_BUFFER_INVALID_OPERATION);
    EXPECT_EQ(m_log.Count("RequestApva<38>: [CBA]No authority for this usage(0x100000) to get apva!"), 1u);
    EXPECT_EQ(buffer->m_state & BUF_STATE_APVA, 0u);
}

TEST_F(AllocMemTest, UnmapApvaOfAnUnmappedBufferIsNoError)
{
    // AllocMem is never called here, so there is no address to unmap; that is logged but reported
    // as OK.
    TestBuffer buffer(0);
    EXPECT_EQ(BufferAddressMgr::UnmapApva(*buffer), OK);
    EXPECT_EQ(m_log.Count("UnmapApva<190>: [CBA]this handle has not map apva yet! requestor(MemTest)"), 1u);
}

TEST_F(AllocMemTest, ARefusedUnmapKeepsTheAddress)
{
    gHalLogLevel = 5;
    TestBuffer buffer(0);
    ASSERT_EQ(buffer.AllocMem(), OK);
    void* apva = buffer->m_apva;
    // Only the next munmap fails. The address must survive it, since the mapping still exists and
    // would otherwise be lost; the second call below then unmaps that same address and clears the
    // field. Unlike a failed mmap, this failure writes no memory dump.
    Sim().FailRequest(Request::kMunmap, Sim().RequestCount(Request::kMunmap) + 1, EINVAL);
    EXPECT_EQ(BufferAddressMgr::UnmapApva(*buffer), ERR_CAMERA_BUFFER_INVALID_OPERATION);
    EXPECT_EQ(buffer->m_apva, apva);
    EXPECT_EQ(m_log.Count("UnmapApva<198>: [CBA]unmap apva failed! size(16384), requestor(MemTest)"), 1u);
    EXPECT_FALSE(m_log.Contains(DUMP_LINE));

    EXPECT_EQ(BufferAddressMgr::UnmapApva(*buffer), OK);
    EXPECT_EQ(buffer->m_apva, nullptr);
    EXPECT_EQ(m_log.Count("UnmapApva<203>: [CBA]unmap apva success! requestor(MemTest)"), 1u);
}

}  // namespace
}  // namespace CambufTest
