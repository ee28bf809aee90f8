// Memory pools through the front door: a pool over a camera buffer, its
// parts by size and by layout, and what a part must never do to its pool.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "camera_buffer_status.h"
#include "front_door_fixture.h"

namespace CambufTest {
namespace {

using DevSim::Request;
using HalCamera::CameraBufferOperator;
using HalCamera::OK;

constexpr uint32_t POOL_WIDTH = 1024;  // 1024 x 1024 four-byte pixels: 4 MiB
// SetUp insists on exactly this size, because the tests ask for the whole pool and for one page
// more than it.
constexpr uint64_t POOL_BYTES = 4 * 1024 * 1024;

class PoolFrontDoorTest : public FrontDoorTest {
protected:
    void SetUp() override
    {
        FrontDoorTest::SetUp();
        m_poolBuffer =
            CameraBufferOperator::AllocCamBuffer(POOL_WIDTH, 1024, FORMAT_RGBA_8888, USAGE_CPU, "PoolBuffer");
        ASSERT_NE(m_poolBuffer, nullptr);
        ASSERT_EQ(m_poolBuffer->GetSize(), POOL_BYTES);
    }
    void TearDown() override
    {
        // Dropped before the base fixture tears down, the reverse of the order in SetUp.
        m_poolBuffer.reset();
        FrontDoorTest::TearDown();
    }

    // Starts a first-fit pool and returns its index. A failure is recorded but does not stop the
    // test, and the index is then 0 unless the call wrote another.
    uint32_t CreatePool(const BufferRef& poolBuffer, int32_t granule = 4096)
    {
        uint32_t index = 0;
        EXPECT_EQ(CameraBufferOperator::CreateMemoryPool(poolBuffer, HalCamera::ALLOCATOR_TYPE_DYNAMIC_FIT,
                                                         HalCamera::ALLOC_ALGO_FIRST_FIT, granule, index),
                  OK);
        return index;
    }

    // Counts the simulator requests of the given kinds made after a point in its history. Take
    // from as the history's size before the steps of interest; it must not exceed the present
    // size, or the range would start beyond its end.
    size_t RequestsSince(size_t from, std::initializer_list<Request> kinds)
    {
        const std::vector<Request> history = Sim().RequestHistory();
        return static_cast<size_t>(std::count_if(
            history.begin() + static_cast<std::ptrdiff_t>(from), history.end(),
            [&kinds](Request kind) { return std::find(kinds.begin(), kinds.end(), kind) != kinds.end(); }));
    }

    BufferRef m_poolBuffer;
};

TEST_F(PoolFrontDoorTest, PartsShareThePoolsMemoryWithoutOverlapping)
{
    const uint32_t index = CreatePool(m_poolBuffer);
    // Indices up to 10 are kept apart from created pools; a low one such as 3 is passed to the
    // host's share-memory module.
    ASSERT_GT(index, 10u);
    std::vector<BufferRef> parts;
    // 8193 is one byte more than two granules, so that part must be given three: 12288 bytes.
    for (uint32_t size : {4096u, 8193u, 65536u}) {
        parts.push_back(CameraBufferOperator::AllocCamBufferFromMemPool(index, size, "BySize"));
    }
    parts.push_back(CameraBufferOperator::AllocCamBufferFromMemPool(
        index, HalCamera::BufferParam{64, 64, FORMAT_RGBA_8888, USAGE_CPU}, "ByLayout"));
    // Every part is filled with its own value before any is checked. If two parts overlapped, the
    // later fill would spoil the earlier part and the second loop would see it.
    uint8_t pattern = 1;
    for (const BufferRef& part : parts) {
        ASSERT_NE(part, nullptr);
        EXPECT_EQ(part->GetSharedFd(), m_poolBuffer->GetSharedFd());
        EXPECT_EQ(part->GetOffset() % 4096, 0u);
        EXPECT_EQ(Bytes(part), Bytes(m_poolBuffer) + part->GetOffset());
        std::memset(Bytes(part), pattern++, part->GetSize());
    }
    EXPECT_EQ(parts[1]->GetSize(), 12288u);
    // 64 x 64 pixels of four bytes are 16384 bytes, already a whole number of granules.
    EXPECT_EQ(parts[3]->GetSize(), 16384u);
    pattern = 1;
    for (const BufferRef& part : parts) {
        const uint8_t* bytes = Bytes(m_poolBuffer) + part->GetOffset();
        EXPECT_TRUE(std::all_of(bytes, bytes + part->GetSize(), [pattern](uint8_t b) { return b == pattern; }));
        ++pattern;
    }
    // The parts go first, since a pool destroyed while parts live is kept until the last of them
    // is released.
    parts.clear();
    EXPECT_EQ(CameraBufferOperator::DestroyMemoryPool(index), OK);
}

// A part that mapped the shared descriptor would map the whole pool, and its
// release would unmap what every other part still uses.
TEST_F(PoolFrontDoorTest, APartAnswersFromItsPoolAndNeverMapsOrUnmaps)
{
    // Gives the pool buffer an address on device 256 before the pool starts. Parts are expected to
    // answer from it by adding their own offset.
    const uint64_t poolIova = m_poolBuffer->GetIova(256, 0, true);
    ASSERT_NE(poolIova, 0u);
    const uint64_t poolMapping = m_poolBuffer->GetIovaSize();
    const uint32_t index = CreatePool(m_poolBuffer);
    // Marked after the pool buffer's own mapping, so that only requests caused by the parts are
    // counted.
    const size_t from = Sim().RequestHistory().size();
    {
        // Takes the front of the pool, so the next part sits at an offset other than 0 and a
        // forgotten offset would show.
        BufferRef first = CameraBufferOperator::AllocCamBufferFromMemPool(index, 8192u, "First");
        BufferRef part = CameraBufferOperator::AllocCamBufferFromMemPool(index, 8192u, "Part");
        ASSERT_NE(part, nullptr);
        EXPECT_EQ(part->GetIova(256, 0, true), poolIova + part->GetOffset());
        // The size is that of the pool's mapping, not the 8192 bytes of the part.
        EXPECT_EQ(part->GetIovaSize(), poolMapping);
        EXPECT_EQ(part->GetIova(258, 8192, true), 0u) << "a device its pool has no address on";
        EXPECT_EQ(first->CacheClean(), OK);
        EXPECT_EQ(part->CacheClean(), OK);
        // Both cleans must succeed without a sync request, since such a request on the shared
        // descriptor would cover the whole pool.
        EXPECT_EQ(RequestsSince(from, {Request::kBufSync}), 0u) << "the whole pool was synchronised";
        BufferRef region = CameraBufferOperator::SplitCamBuffer(
            part, HalCamera::InputBufInfo{1024, 1, FORMAT_RGBA_8888, USAGE_CPU, 4096, 4096, 4096, 0}, "Region");
        ASSERT_NE(region, nullptr);
        // Offsets add up through both levels: the pool's address, the part's offset in the pool,
        // and 4096 for the region within the part.
        EXPECT_EQ(region->GetIova(256, 0, true), poolIova + part->GetOffset() + 4096);
    }
    // Checked after the block has closed, so that unmapping done while the parts are released is
    // counted as well.
    EXPECT_EQ(RequestsSince(from, {Request::kMapIova, Request::kUnmapIova, Request::kMmap, Request::kMunmap}), 0u);
    EXPECT_EQ(Sim().MappingCount(), 1u) << "the pool buffer keeps its own mapping";
    EXPECT_EQ(CameraBufferOperator::DestroyMemoryPool(index), OK);
}

// Addresses the pool buffer gains after its pool started reach every part,
// those cut before and after; the parts still map nothing themselves.
TEST_F(PoolFrontDoorTest, APartAnswersAnAddressItsPoolBufferGainedLater)
{
    // The pool starts before its buffer has any device address, so the part cut now has nothing to
    // copy and must look again later.
    const uint32_t index = CreatePool(m_poolBuffer);
    BufferRef before = CameraBufferOperator::AllocCamBufferFromMemPool(index, 8192u, "Before");
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(before->GetIova(258, 0, true), 0u);
    EXPECT_EQ(before->GetIovaSize(), 0u);

    const uint64_t ispIova = m_poolBuffer->GetIova(258, 0, true);
    const uint64_t defaultIova = m_poolBuffer->GetIova(256, 0, true);
    ASSERT_NE(ispIova, 0u);
    ASSERT_NE(defaultIova, 0u);
    // An address set by hand rather than mapped. Parts must add their offset to it in the same
    // way.
    m_poolBuffer->SetSpecialIova(257, 0x40000000);
    // Taken after the pool buffer has mapped for itself, so any map request from here on would
    // come from a part.
    const size_t from = Sim().RequestHistory().size();
    BufferRef after = CameraBufferOperator::AllocCamBufferFromMemPool(index, 8192u, "After");
    ASSERT_NE(after, nullptr);
    for (const BufferRef& part : {before, after}) {
        SCOPED_TRACE(part->GetRequestorName());
        EXPECT_EQ(part->GetIova(258, 0, true), ispIova + part->GetOffset());
        // The last argument is false here, and the part still answers because its pool buffer
        // already has the address.
        EXPECT_EQ(part->GetIova(256, 0, false), defaultIova + part->GetOffset());
        EXPECT_EQ(part->GetIovaSize(), m_poolBuffer->GetIovaSize());
        EXPECT_EQ(part->GetIova(257, 0, false), 0x40000000u + part->GetOffset());
        EXPECT_EQ(part->GetIova(260, 0, true), 0u) << "a device its pool buffer has no address on";
    }
    EXPECT_EQ(RequestsSince(from, {Request::kMapIova, Request::kUnmapIova}), 0u);
    before.reset();
    after.reset();
    EXPECT_EQ(CameraBufferOperator::DestroyMemoryPool(index), OK);
}

// Looking for the addresses of a pool buffer cut from another maps nothing of its root.
TEST_F(PoolFrontDoorTest, APoolOverARegionMapsNothingOfItsRoot)
{
    BufferRef region = CameraBufferOperator::SplitCamBuffer(m_poolBuffer, Region(0, POOL_BYTES / 2), "PoolRegion");
    ASSERT_NE(region, nullptr);
    const uint32_t index = CreatePool(region);
    BufferRef part = CameraBufferOperator::AllocCamBufferFromMemPool(index, 8192u, "Part");
    ASSERT_NE(part, nullptr);
    // The root has no address on 258 yet, so the part answers 0. The mapping count of 0 shows that
    // asking did not make the root map itself.
    EXPECT_EQ(part->GetIova(258, 0, true), 0u);
    EXPECT_EQ(Sim().MappingCount(), 0u);
    const uint64_t ispIova = m_poolBuffer->GetIova(258, 0, true);
    ASSERT_NE(ispIova, 0u);
    // Once the root is mapped directly, the part finds that address through the region, without a
    // new pool.
    EXPECT_EQ(part->GetIova(258, 0, true), ispIova + part->GetOffset());
    part.reset();
    EXPECT_EQ(CameraBufferOperator::DestroyMemoryPool(index), OK);
}

TEST_F(PoolFrontDoorTest, RefusedRequestsTakeNothing)
{
    // Three refusals at different depths follow: a size of 0 is caught as a bad parameter, an
    // unknown format while the buffer is built, and a request one page over 4 MiB by the pool
    // itself.
    const uint32_t index = CreatePool(m_poolBuffer);
    EXPECT_EQ(CameraBufferOperator::AllocCamBufferFromMemPool(index, 0u, "Empty"), nullptr);
    EXPECT_TRUE(m_log.Contains("AllocCamBufferFromMemPool<39>: [CBA]AllocCamBufferFromMemPool param error, size(0)"));
    EXPECT_EQ(CameraBufferOperator::AllocCamBufferFromMemPool(index, HalCamera::BufferParam{64, 64, 0xdead, USAGE_CPU},
                                                              "BadLayout"),
              nullptr);
    EXPECT_TRUE(m_log.Contains("CameraBuffer<110>: [CBA]AllocIonMem fail"));
    EXPECT_EQ(
        CameraBufferOperator::AllocCamBufferFromMemPool(index, static_cast<uint32_t>(POOL_BYTES) + 4096, "TooLarge"),
        nullptr);
    EXPECT_TRUE(
        m_log.Contains("CameraBuffer<99>: [CBA]AllocMem(TooLarge) from poolIndex[" + std::to_string(index) + "] fail"));
    // The whole pool is still free.
    BufferRef whole = CameraBufferOperator::AllocCamBufferFromMemPool(index, static_cast<uint32_t>(POOL_BYTES), "All");
    // A request for all 4 MiB succeeds only if none of the refused ones kept even a single
    // granule.
    EXPECT_NE(whole, nullptr);
    whole.reset();
    EXPECT_EQ(CameraBufferOperator::DestroyMemoryPool(index), OK);
}

TEST_F(PoolFrontDoorTest, APoolDestroyedWhilePartsLiveGoesWithItsLastPart)
{
    const uint32_t index = CreatePool(m_poolBuffer);
    BufferRef part = CameraBufferOperator::AllocCamBufferFromMemPool(index, 4096u, "Last");
    ASSERT_NE(part, nullptr);
    // Watches the pool buffer without keeping it alive. With the fixture's own handle dropped
    // next, only the pool and its part can still hold it.
    std::weak_ptr<HalCamera::ICameraBuffer> poolBuffer = m_poolBuffer;
    m_poolBuffer.reset();
    // Destroying returns OK while a part is alive: the pool takes no new requests from then on,
    // but its memory stays until that part is released.
    EXPECT_EQ(CameraBufferOperator::DestroyMemoryPool(index), OK);
    EXPECT_FALSE(poolBuffer.expired()) << "the pool keeps its buffer for its live part";
    EXPECT_EQ(CameraBufferOperator::AllocCamBufferFromMemPool(index, 4096u, "Refused"), nullptr);
    part.reset();
    // Releasing the last part frees the pool and, with it, the buffer it was built over.
    EXPECT_TRUE(poolBuffer.expired());
    EXPECT_TRUE(m_log.Contains("ReleaseMemoryPool<238>: delete poolIndex(" + std::to_string(index) + ") ok!"));
}

TEST_F(PoolFrontDoorTest, IspAllocationsReachTheBufferMonitorAndReturnZero)
{
    const uint32_t index = CreatePool(m_poolBuffer);
    EXPECT_EQ(CameraBufferOperator::AddMonitorIspAllocMem(index, 8192), 0);
    EXPECT_EQ(MonitorRecords().ispAllocs, 1u);
    EXPECT_EQ(CameraBufferOperator::DelMonitorIspAllocMem(index), 0);
    EXPECT_EQ(MonitorRecords().ispAllocs, 0u);
    // An unknown pool also returns 0, so the log line is the only sign that it was not found.
    // 0xfff001 is the 16773121 in that message.
    EXPECT_EQ(CameraBufferOperator::AddMonitorIspAllocMem(0xfff001, 8192), 0);
    EXPECT_TRUE(m_log.Contains("memory pool not existed! poolIndex(16773121)"));
    EXPECT_EQ(CameraBufferOperator::DestroyMemoryPool(index), OK);
}

// The host's share-memory module, handing out blocks of one region.
struct ShareBlock : HalCamera::IShareMemoryItem {
    uint32_t offset = 0;
    int32_t fd = -1;
    uint64_t virtAddr = 0;
    uint64_t GetVirtAddr() override { return virtAddr; }
    // Special and device addresses start from different bases, so a test can tell which of the two
    // the library used. The special one is also the key the block is freed by.
    uint32_t GetSpecialIova() override { return 0x20000000 + offset; }
    uint32_t GetDevIova() override { return 0x10000000 + offset; }
    uint32_t GetMemOffset() override { return offset; }
    int32_t GetFd() override { return fd; }
    bool IsValid() override { return true; }
};

TEST_F(PoolFrontDoorTest, ShareMemoryIndicesGoToTheHostsModule)
{
    std::vector<uint32_t> freed;
    const int32_t regionFd = m_poolBuffer->GetSharedFd();
    uint8_t* regionBase = Bytes(m_poolBuffer);
    CameraBufferOperator::SetShareMemoryModuleAdapterCb(
        [regionFd, regionBase](uint32_t, std::string, uint32_t) {
            // Each request gets a block at the same place, 8192 bytes into the region, which is
            // enough because this test takes only one.
            auto block = std::make_shared<ShareBlock>();
            block->offset = 8192;
            block->fd = regionFd;
            block->virtAddr = reinterpret_cast<uintptr_t>(regionBase) + 8192;
            return block;
        },
        [&freed](uint32_t key) {
            freed.push_back(key);
            return 0;
        });
    {
        // Index 3 belongs to no created pool, so the request goes to the callback set above.
        BufferRef part = CameraBufferOperator::AllocCamBufferFromMemPool(3, 4096u, "Module");
        ASSERT_NE(part, nullptr);
        EXPECT_EQ(part->GetOffset(), 8192u);
        EXPECT_EQ(Bytes(part), regionBase + 8192);
        EXPECT_EQ(part->GetIova(256, 0, true), 0x10000000u + 8192);
        // Changes the part's special address before it is released. The block must still be freed
        // by the key the module gave it, 0x20002000, and not by 0x7000.
        part->SetSpecialIova(257, 0x7000);
    }
    // Exactly one entry: the block is given back once, when the part goes out of scope.
    EXPECT_EQ(freed, std::vector<uint32_t>{0x20000000u + 8192});
    // The free callback refers to the local list above, so it must be taken out before the test
    // returns, or a later call would write to a list that no longer exists.
    CameraBufferOperator::SetShareMemoryModuleAdapterCb({}, {});
}

}  // namespace
}  // namespace CambufTest
