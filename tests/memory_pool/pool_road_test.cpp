/*
 * Checks how a pool item gets its memory and addresses from the pool's one buffer, and how it
 * gives them back. The fixture supplies a 4 MiB simulator buffer with a chosen device address, and
 * each test creates a pool over it, allocates items in an inner scope and destroys the pool after
 * they are gone. The simulator's request history shows whether an item caused a mapping or a close
 * of its own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "camera_buffer_status.h"
#include "memory/buffer_address_mgr.h"
#include "pool_test_support.h"

namespace CambufTest {
namespace {

using DevSim::Request;
using HalCamera::BufferAddressMgr;
using HalCamera::ERR_CAMERA_BUFFER_INVALID_OPERATION;
using HalCamera::MemoryPoolManager;
using HalCamera::OK;

constexpr uint64_t POOL_SIZE = 4 * MIB;

class PoolRoadTest : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        m_poolBuffer = std::make_shared<SimPoolBuffer>(POOL_SIZE);
        // Only device type 256 gets an address; for another type the buffer reports 0.
        m_poolBuffer->iovaBases = {{256, 0x1000000}};
        m_poolBuffer->iovaMappingSize = POOL_SIZE;
    }
    void TearDown() override
    {
        // The buffer's destructor unmaps its memory and closes its descriptor, so it has to run
        // before the base fixture looks for leaks.
        m_poolBuffer.reset();
        PoolTest::TearDown();
    }

    // Counts the requests of the given kinds made since the history had `from` entries. `from`
    // must come from an earlier size of the same history, or the start iterator would lie past the
    // end.
    size_t RequestsSince(size_t from, std::initializer_list<Request> kinds)
    {
        const std::vector<Request> history = Sim().RequestHistory();
        return static_cast<size_t>(std::count_if(
            history.begin() + static_cast<std::ptrdiff_t>(from), history.end(),
            [&kinds](Request kind) { return std::find(kinds.begin(), kinds.end(), kind) != kinds.end(); }));
    }

    std::shared_ptr<SimPoolBuffer> m_poolBuffer;
};

// Mapping the shared descriptor for an item would map the whole pool, and
// the item's release would then unmap what every other item still uses.
TEST_F(PoolRoadTest, AnItemNeverMapsOrUnmapsThePoolsMemory)
{
    const uint32_t index = CreatePool(m_poolBuffer, 4096);
    ASSERT_NE(index, 0u);
    // Taken after the pool exists, so the buffer's own open, mapping and heap close are not
    // counted.
    const size_t from = Sim().RequestHistory().size();
    {
        PoolItem item(index, 64 * KIB);
        ASSERT_EQ(item.Alloc(), OK);
        EXPECT_EQ(item->m_state, HalCamera::BUF_STATE_POOL_MEM);
        EXPECT_EQ(BufferAddressMgr::RequestIova(*item, *item, 256, 0), ERR_CAMERA_BUFFER_INVALID_OPERATION);
        // Type 260 has no address in the pool buffer, yet the answer is the same as for 256: the
        // request is refused because the item is pool memory.
        EXPECT_EQ(BufferAddressMgr::RequestIova(*item, *item, 260, 0), ERR_CAMERA_BUFFER_INVALID_OPERATION);
        EXPECT_EQ(BufferAddressMgr::RequestApva(*item, *item), ERR_CAMERA_BUFFER_INVALID_OPERATION);
        // The mapping is the pool's, so its size is 4 MiB and not the item's 64 KiB.
        EXPECT_EQ(item->GetDeviceMappingSize(256), POOL_SIZE);
        EXPECT_EQ(item.Iova(256), 0x1000000 + item->m_offset);
    }
    // The item has been released by now, so its whole life is covered, while the pool buffer's own
    // unmap and close are still to come.
    EXPECT_EQ(RequestsSince(
                  from, {Request::kMapIova, Request::kUnmapIova, Request::kMmap, Request::kMunmap, Request::kClose}),
              0u);
    EXPECT_EQ(MemoryPoolManager::Instance()->DestroyMemoryPool(index), OK);
}

TEST_F(PoolRoadTest, AnItemOfAPoolWithoutCpuAddressHasNone)
{
    m_poolBuffer->cpuVisible = false;
    const uint32_t index = CreatePool(m_poolBuffer, 4096);
    ASSERT_NE(index, 0u);
    {
        PoolItem item(index, 64 * KIB);
        ASSERT_EQ(item.Alloc(), OK);
        // The null address stays null: Data() does not add the item's offset to it.
        EXPECT_EQ(item.Data(), nullptr);
        EXPECT_EQ(BufferAddressMgr::RequestApva(*item, *item), ERR_CAMERA_BUFFER_INVALID_OPERATION);
        EXPECT_EQ(item->m_apva, nullptr);
    }
    EXPECT_EQ(MemoryPoolManager::Instance()->DestroyMemoryPool(index), OK);
}

TEST_F(PoolRoadTest, ReleaseGivesTheMemoryBackToThePool)
{
    const uint32_t index = CreatePool(m_poolBuffer, 4096);
    ASSERT_NE(index, 0u);
    // Each round takes the whole pool, so rounds two and three succeed only if the release before
    // them gave back every byte.
    for (int round = 0; round < 3; ++round) {
        PoolItem whole(index, POOL_SIZE);
        ASSERT_EQ(whole.Alloc(), OK) << "round " << round;
        EXPECT_EQ(whole->m_offset, 0u);
        PoolItem more(index, 4 * KIB);
        // Even a single 4096-byte granule is refused while the other item holds everything.
        EXPECT_EQ(more.Alloc(), HalCamera::ERR_BAD_VALUE);
    }
    EXPECT_EQ(MemoryPoolManager::Instance()->DestroyMemoryPool(index), OK);
    EXPECT_EQ(MemoryPoolManager::Instance()->GetMemoryPool(index), nullptr);
}

}  // namespace
}  // namespace CambufTest
