/*
 * Checks which attribute page a camera buffer uses, when that page is made and mapped, and who
 * closes its descriptor. A packed buffer takes over the descriptor in its description, an own
 * allocation makes a page on first need, and clones, splits and buffers packed without a
 * descriptor share one page for the process. Most tests read a counter of simulated mmap or close
 * requests, or of pages made, then act and compare the difference, so the place where the counter
 * is read matters. Failures are injected into the simulated device or the allocator to see that a
 * later call tries again.
 */
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ashmem_attr_operator.h"
#include "buffer_handle.h"
#include "camera_handle_adapter.h"
#include "front_door_fixture.h"
#include "gralloc_host.h"

namespace CambufTest {
namespace {

using HalCamera::CameraBufferOperator;

class AttrPageTest : public FrontDoorTest {
protected:
    // A packed buffer over part of an own buffer, with an attribute page of its own.
    BufferRef PackWithPage(const BufferRef& source, int32_t attrFd, int32_t videoOffset)
    {
        return PackWithPage(Description::Of(source, 0, source->GetSize()), attrFd, videoOffset);
    }

    // The packed buffer becomes the owner of attrFd and closes it when destroyed, so tests do not
    // close it themselves; the process-wide descriptor is the exception. An attrFd of -1 gives the
    // buffer no page of its own, and a videoOffset of -1 means no video information.
    BufferRef PackWithPage(Description description, int32_t attrFd, int32_t videoOffset = -1)
    {
        description.shareAttrFd = attrFd;
        description.videoVariableInfoOffset = videoOffset;
        return CameraBufferOperator::PackCamBuffer(description, "Packed");
    }
};

TEST_F(AttrPageTest, PackedBufferMapsItsOwnPageOnceAndClosesItWhenDestroyed)
{
    BufferRef source = Rgba(16);
    int32_t attrFd = NewAttrPage();
    ASSERT_GE(attrFd, 0);
    const char marker[] = "own page";
    // Written through the descriptor before anything is mapped, so finding it through the mapped
    // address proves that this very page was mapped.
    ASSERT_EQ(::pwrite(attrFd, marker, sizeof(marker), 0), static_cast<ssize_t>(sizeof(marker)));
    BufferRef packed = PackWithPage(source, attrFd, 8);
    // Read after packing, so only the maps made by the calls below count. The first call maps the
    // page and the video address is derived from the same map.
    uint64_t mapsBefore = Sim().RequestCount(DevSim::Request::kMmap);

    void* page = packed->GetAshmemAttrAddr();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(std::memcmp(page, marker, sizeof(marker)), 0);
    EXPECT_EQ(packed->GetAshmemAttrAddr(), page);
    EXPECT_EQ(packed->GetVideoVariableInfoAddr(), static_cast<uint8_t*>(page) + 8);
    EXPECT_EQ(packed->GetShareAttrFd(), attrFd);
    EXPECT_EQ(Sim().RequestCount(DevSim::Request::kMmap), mapsBefore + 1);

    // Drops the last reference, so the buffer is destroyed here and the descriptor must be closed
    // by the next line.
    packed.reset();
    EXPECT_FALSE(IsOpen(attrFd));
}

// A second close of a number could close what another thread just opened.
TEST_F(AttrPageTest, APackedBufferClosesEachDescriptorItTookOverOnce)
{
    struct {
        const char* name;
        bool attrIsMemoryFd;
        uint64_t closes;
    } const cases[] = {{"its own page", false, 2}, {"the memory descriptor as page", true, 1}};
    BufferRef source = Rgba(16);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Description description = Description::Of(source, 0, source->GetSize());
        // The numbers are kept aside because the packed buffer is gone when they are checked.
        const int32_t memoryFd = description.sharedFd;
        const int32_t attrFd = c.attrIsMemoryFd ? memoryFd : NewAttrPage();
        BufferRef packed = PackWithPage(description, attrFd);
        ASSERT_NE(packed, nullptr);
        ASSERT_NE(packed->GetAshmemAttrAddr(), nullptr);
        const uint64_t closesBefore = Sim().RequestCount(DevSim::Request::kClose);

        packed.reset();
        // With a separate page there are two descriptors and two closes. When one number serves as
        // both memory and page, it must be closed a single time.
        EXPECT_EQ(Sim().RequestCount(DevSim::Request::kClose) - closesBefore, c.closes);
        EXPECT_FALSE(IsOpen(memoryFd));
        EXPECT_FALSE(IsOpen(attrFd));
    }
}

struct VideoOffsetCase {
    int32_t offset;
    bool found;
    const char* line;  // logged when not found
};

TEST_F(AttrPageTest, VideoVariableInformationMustFitInThePage)
{
    // The limits show that four bytes are needed from the offset on: 4092 + 4 = 4096 just fits in
    // the page, 4093 + 4 = 4097 does not. The value -1 has a log line of its own, while other
    // negative offsets are reported like those that are too large.
    const VideoOffsetCase cases[] = {
        {0, true, nullptr},
        {4092, true, nullptr},
        {4093, false, "attr buffer size is not enough"},
        {-1, false, "videoVariableInfoOffset = -1"},
        {-2, false, "attr buffer size is not enough"},
    };
    BufferRef source = Rgba(16);
    for (const VideoOffsetCase& c : cases) {
        SCOPED_TRACE(c.offset);
        // Two rows expect the same line, so one left over from an earlier row would hide a missing
        // message.
        m_log.Clear();
        BufferRef packed = PackWithPage(source, NewAttrPage(), c.offset);
        auto* page = static_cast<uint8_t*>(packed->GetAshmemAttrAddr());
        ASSERT_NE(page, nullptr);
        // A bad offset costs only the video address; the page itself is still mapped, as checked
        // above.
        EXPECT_EQ(packed->GetVideoVariableInfoAddr(), c.found ? page + c.offset : nullptr);
        if (c.line != nullptr) {
            EXPECT_TRUE(m_log.Contains(c.line));
        }
    }
}

// Every buffer without a page of its own shares the heap's; none may close it.
TEST_F(AttrPageTest, TheProcessWidePageOutlivesEveryBufferThatUsedIt)
{
    BufferRef own = Rgba(16);
    BufferRef split =
        CameraBufferOperator::SplitCamBuffer(own, {1, 1, FORMAT_RGBA_8888, USAGE_CPU, 0, 0, PAGE, 0}, "S");
    ASSERT_NE(split, nullptr);
    EXPECT_NE(split->GetAshmemAttrAddr(), nullptr);
    int32_t processFd = split->GetShareAttrFd();
    ASSERT_GE(processFd, 0);
    BufferRef clone = CameraBufferOperator::CloneCamBuffer(own, "C");
    EXPECT_EQ(clone->GetShareAttrFd(), processFd);
    split.reset();
    clone.reset();

    BufferRef withoutPage = PackWithPage(own, -1, -1);
    EXPECT_EQ(withoutPage->GetShareAttrFd(), processFd);
    withoutPage.reset();

    // Here the description carries the process-wide descriptor by number, as if it were the
    // buffer's own. Destroying this buffer must still leave it open for the others.
    BufferRef carryingProcessPage = PackWithPage(own, processFd, -1);
    EXPECT_NE(carryingProcessPage->GetAshmemAttrAddr(), nullptr);
    carryingProcessPage.reset();

    // By now a split, a clone and two packed buffers that used the page have been destroyed.
    EXPECT_TRUE(IsOpen(processFd));
    EXPECT_NE(own->GetShareAttrFd(), processFd) << "an own allocation has a page of its own";
}

// One buffer's attributes are not another's; buffers that never touch them
// make no page.
TEST_F(AttrPageTest, AnOwnAllocationMakesItsOwnPageOnFirstNeedAndClosesIt)
{
    struct FirstNeed {
        const char* name;
        void (*touch)(const BufferRef& buffer);
    };
    const FirstNeed needs[] = {
        {"descriptor", [](const BufferRef& buffer) { (void)buffer->GetShareAttrFd(); }},
        {"map", [](const BufferRef& buffer) { (void)buffer->GetAshmemAttrAddr(); }},
        {"handle",
         [](const BufferRef& buffer) {
             (void)HalCamera::CameraHandleAdapter::ConvertHandleFromHalBuffer(buffer, "Handle");
         }},
    };
    for (const FirstNeed& need : needs) {
        SCOPED_TRACE(need.name);
        // Read before the two allocations, so that the check after them proves that allocating
        // makes no page.
        uint32_t madeBefore = GrallocHost::AllocAttrBufferCount();
        BufferRef first = Rgba(16, USAGE_CPU, "First");
        BufferRef second = Rgba(16, USAGE_CPU, "Second");
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(GrallocHost::AllocAttrBufferCount(), madeBefore) << "no page before it is needed";

        need.touch(first);
        EXPECT_EQ(GrallocHost::AllocAttrBufferCount(), madeBefore + 1);
        int32_t page = first->GetShareAttrFd();
        EXPECT_TRUE(GrallocHost::IsAttrPage(page));
        EXPECT_NE(first->GetAshmemAttrAddr(), nullptr);
        EXPECT_EQ(GrallocHost::AllocAttrBufferCount(), madeBefore + 1) << "made once";
        // This call makes the second buffer's page too, so it has to come after the check that the
        // first page was made once.
        EXPECT_NE(second->GetShareAttrFd(), page);

        first.reset();
        EXPECT_FALSE(IsOpen(page));
    }
}

TEST_F(AttrPageTest, AnOwnPageTheAllocatorRefusedIsAskedForAgainNotBorrowed)
{
    BufferRef own = Rgba(16);
    // The clone's request makes the process-wide page before the failure is set, so a page to
    // borrow exists when the own allocation gets none.
    BufferRef clone = CameraBufferOperator::CloneCamBuffer(own, "C");
    ASSERT_GE(clone->GetShareAttrFd(), 0) << "the process-wide page exists";
    GrallocHost::FailAllocAttrBuffer(GrallocHost::AttrFailure::kStatus, -1, true);
    EXPECT_LT(own->GetShareAttrFd(), 0);
    EXPECT_EQ(own->GetAshmemAttrAddr(), nullptr);
    EXPECT_TRUE(m_log.Contains("CreateShareAttrFd<63>: failed to alloc shareattrFd"));
    EXPECT_TRUE(m_log.Contains("MapAshmemVa<75>: [CBA]Failed to allocate page for shared attribute region"));

    // Lifts the injected failure. The next call succeeds only if the buffer did not remember the
    // refusal.
    GrallocHost::Reset();
    EXPECT_NE(own->GetAshmemAttrAddr(), nullptr);
    EXPECT_TRUE(GrallocHost::IsAttrPage(own->GetShareAttrFd()));
    EXPECT_NE(own->GetShareAttrFd(), clone->GetShareAttrFd());
}

TEST_F(AttrPageTest, AFailedMapKeepsTheBuffersOwnPageForTheNextCall)
{
    BufferRef source = Rgba(16);
    int32_t attrFd = NewAttrPage();
    const char marker[] = "mine";
    ASSERT_EQ(::pwrite(attrFd, marker, sizeof(marker), 0), static_cast<ssize_t>(sizeof(marker)));
    BufferRef packed = PackWithPage(source, attrFd, 0);

    // Fails a single mmap, so the second call below meets a working one and shows that the buffer
    // tries again.
    Sim().FailNextRequest(DevSim::Request::kMmap, ENOMEM);
    EXPECT_EQ(packed->GetAshmemAttrAddr(), nullptr);
    EXPECT_TRUE(m_log.Contains("MapAshmemVa<82>: [CBA]Failed to mmap shared attribute region"));
    EXPECT_EQ(packed->GetShareAttrFd(), attrFd);

    void* page = packed->GetAshmemAttrAddr();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(std::memcmp(page, marker, sizeof(marker)), 0);
}

// A map of the page over a shorter descriptor is made, and its first touch faults.
TEST_F(AttrPageTest, ADescriptorShorterThanThePageIsNotMapped)
{
    BufferRef source = Rgba(16);
    // A new memfd has length 0, so there is no byte behind a mapping of it.
    int32_t empty = ::memfd_create("test-empty-attr", MFD_CLOEXEC);
    ASSERT_GE(empty, 0);
    BufferRef packed = PackWithPage(source, empty, 0);
    uint64_t mapsBefore = Sim().RequestCount(DevSim::Request::kMmap);

    // Enters through the operator that writes to the page: it has to stop at the null address and
    // log it.
    HalCamera::AshmemAttrOperator::SetRangeAspect(packed, HalCamera::AshmemAttrOperator::RANGE_ASPECT_1);
    EXPECT_TRUE(m_log.Contains("MapAshmemVa<80>: [CBA]the attribute descriptor(" + std::to_string(empty) +
                               ") holds 0 bytes, less than a page"));
    EXPECT_TRUE(m_log.Contains("SetRangeAspect<40>: attrRegion == nullptr is true!"));
    EXPECT_EQ(packed->GetVideoVariableInfoAddr(), nullptr);
    // An unchanged count shows that the length is checked before mmap is requested.
    EXPECT_EQ(Sim().RequestCount(DevSim::Request::kMmap), mapsBefore);
    EXPECT_EQ(packed->GetShareAttrFd(), empty) << "the description's descriptor stays the buffer's";

    packed.reset();
    EXPECT_FALSE(IsOpen(empty));
}

TEST_F(AttrPageTest, WithoutAnyPageTheMapFailsAndSaysSo)
{
    IN_FRESH_PROCESS();  // the process-wide page is made once a process
    GrallocHost::FailAllocAttrBuffer(GrallocHost::AttrFailure::kStatus, -1, true);
    auto parent = std::make_shared<FakeCameraBuffer>();
    parent->size = PAGE;
    BufferRef clone = CameraBufferOperator::CloneCamBuffer(parent, "Clone");
    EXPECT_EQ(clone->GetAshmemAttrAddr(), nullptr);
    EXPECT_TRUE(m_log.Contains("MapAshmemVa<75>: [CBA]Failed to allocate page for shared attribute region"));
    EXPECT_LT(clone->GetShareAttrFd(), 0);
}

// Each thread's first ask races the others': one page is made and mapped.
TEST_F(AttrPageTest, ConcurrencyFirstMapsFromManyThreadsMapThePageOnce)
{
    BufferRef source = Rgba(16);
    BufferRef packed = PackWithPage(source, NewAttrPage(), 0);
    BufferRef own = Rgba(16);
    uint64_t mapsBefore = Sim().RequestCount(DevSim::Request::kMmap);
    uint32_t pagesBefore = GrallocHost::AllocAttrBufferCount();
    constexpr int THREADS = 8;
    std::vector<void*> seen(THREADS, nullptr);
    std::vector<int32_t> ownPages(THREADS, -1);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < THREADS; ++i) {
        // The threads spin until all have been created, so that their first calls overlap. i is
        // captured by value because the loop goes on changing it.
        threads.emplace_back([&, i] {
            while (!go.load()) {
            }
            // Each thread writes only its own elements and the vectors are not resized, so the
            // results need no lock.
            seen[i] = packed->GetAshmemAttrAddr();
            if (i % 2 == 0) {
                ownPages[i] = own->GetShareAttrFd();
            } else if (BufferHandle* handle = HalCamera::CameraHandleAdapter::ConvertHandleFromHalBuffer(own, "R")) {
                // Odd threads reach the page through a handle, whose first reserve entry must be
                // the same descriptor. A null handle leaves -1, which the comparison or the page
                // count below reports.
                ownPages[i] = handle->reserve[0];
            }
        });
    }
    go = true;
    for (std::thread& thread : threads) {
        thread.join();
    }
    ASSERT_NE(seen[0], nullptr);
    for (int i = 0; i < THREADS; ++i) {
        EXPECT_EQ(seen[i], seen[0]);
        EXPECT_EQ(ownPages[i], ownPages[0]);
    }
    // Only the packed buffer is mapped; asking the own allocation for its descriptor maps nothing.
    EXPECT_EQ(Sim().RequestCount(DevSim::Request::kMmap), mapsBefore + 1);
    // The packed buffer's page was made before the count was read, so the one new page belongs to
    // the own allocation.
    EXPECT_EQ(GrallocHost::AllocAttrBufferCount(), pagesBefore + 1);
}

}  // namespace
}  // namespace CambufTest
