/*
 * Tests buffers whose memory comes from the host's share-memory callbacks instead of a created
 * pool. ShareMemoryModuleDouble registers its callbacks with MemoryPoolManager when constructed
 * and clears them when destroyed, so it must exist before PoolItem::Alloc. Releasing or destroying
 * the item leads to the free callback, which is why many tests end the item in an inner scope or
 * by reset before checking the result. The cases cover addresses, failing callbacks, callbacks
 * that call the manager or are replaced during a call, and a size too large for the module.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "camera_buffer_status.h"
#include "case_name.h"
#include "pool_test_support.h"

namespace CambufTest {
namespace {

using HalCamera::ERR_BAD_VALUE;
using HalCamera::ERR_FAILED;
using HalCamera::MemoryPoolManager;
using HalCamera::OK;
using Module = ShareMemoryModuleDouble;

// Items with this index are served by the registered callbacks; no test here creates a pool for
// it.
constexpr uint32_t SHARE_POOL = 3;

class ShareMemoryTest : public PoolTest {};

// The first block lies at offset 4096, so its device address is 0x10001000 and its special one
// 0x20001000. The module reports addresses with the offset included, whereas the buffer keeps the
// base and the offset apart, hence VIRT_BASE alone in m_apva.
TEST_F(ShareMemoryTest, ABlockGivesTheBufferItsAddressesAndIsFreedByItsOwnKey)
{
    Module module;
    auto item = std::make_unique<PoolItem>(SHARE_POOL, 8 * KIB, "ShareItem");
    ASSERT_EQ(item->Alloc(), OK);
    HalCamera::Buffer& buffer = **item;
    EXPECT_EQ(buffer.m_offset, Module::FIRST_OFFSET);
    EXPECT_EQ(buffer.m_sharedFd, Module::FD);
    EXPECT_EQ(reinterpret_cast<uint64_t>(buffer.m_apva), Module::VIRT_BASE);
    EXPECT_EQ(item->Iova(256), Module::DEV_BASE + Module::FIRST_OFFSET);
    EXPECT_EQ(item->Iova(257), Module::SPECIAL_BASE + Module::FIRST_OFFSET);
    // A weak pointer, so that the test itself does not keep the block alive.
    std::weak_ptr<Module::Item> block = module.LastItem();
    EXPECT_FALSE(block.expired()) << "the block is kept while the buffer holds it";

    // An address entered from outside replaces entry 257; the module still
    // gets back the key it handed out.
    buffer.SetIova(0x5555000, HalCamera::CAMERA_DEVICE_SPECIAL_IOVA);
    // Destroying the item runs the release while the module is still registered. The key must be
    // 0x20001000, not the 0x5555000 entered above.
    item.reset();
    EXPECT_EQ(module.FreedKeys(), std::vector<uint32_t>{Module::SPECIAL_BASE + Module::FIRST_OFFSET});
    EXPECT_TRUE(block.expired());
}

// One module misbehaviour with its expected outcome. A refused free still has an allocResult of
// OK, because the failure comes later and shows in the log alone.
struct CallbackFailure {
    const char* name;
    Module::AllocAnswer allocAnswer;
    int32_t freeStatus;
    int32_t allocResult;
    const char* line;
};

using CambufTest::operator<<;

class ShareMemoryFailureTest : public ShareMemoryTest, public ::testing::WithParamInterface<CallbackFailure> {};

TEST_P(ShareMemoryFailureTest, IsReportedAndLeavesNothingBehind)
{
    const CallbackFailure& c = GetParam();
    Module module;
    module.allocAnswer = c.allocAnswer;
    module.freeStatus = c.freeStatus;
    {
        // The inner scope ends the item before the log is searched, since the FreeMem line is
        // written during release.
        PoolItem item(SHARE_POOL, 8 * KIB, "Failing");
        EXPECT_EQ(item.Alloc(), c.allocResult);
        if (c.allocResult != OK) {
            EXPECT_EQ(item->m_sharedFd, -1);
            EXPECT_EQ(item->m_apva, nullptr);
        }
    }
    EXPECT_TRUE(m_log.Contains(c.line)) << c.line;
    // The reference to the block must be dropped even if the module refuses the free. In the
    // NoBlock row no block was made, so this holds trivially.
    EXPECT_TRUE(module.LastItem().expired());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShareMemoryFailureTest,
    ::testing::Values(CallbackFailure{"NoBlock", Module::AllocAnswer::EMPTY, 0, ERR_FAILED,
                                      "AllocMem<100>: alloc mem failed! poolIndex(3), requestor(Failing)"},
                      CallbackFailure{"InvalidBlock", Module::AllocAnswer::INVALID, 0, ERR_FAILED,
                                      "AllocMem<100>: alloc mem failed! poolIndex(3), requestor(Failing)"},
                      CallbackFailure{"FreeRefused", Module::AllocAnswer::BLOCK, -5, OK,
                                      "FreeMem<126>: free mem failed! poolIndex(3), requestor(Failing)"}),
    [](const ::testing::TestParamInfo<CallbackFailure>& info) { return std::string(info.param.name); });

TEST_F(ShareMemoryTest, WithoutAReleaseCallbackTheFreeFails)
{
    Module module;
    auto item = std::make_unique<PoolItem>(SHARE_POOL, 8 * KIB, "NoRelease");
    ASSERT_EQ(item->Alloc(), OK);
    // Replaces both callbacks while the item holds a block and leaves the release one empty. The
    // module object is still alive but is no longer called, so its list of freed keys stays empty.
    MemoryPoolManager::Instance()->SetShareMemoryModuleAdapterCb(
        [](uint32_t, std::string, uint32_t) { return std::shared_ptr<HalCamera::IShareMemoryItem>(); }, {});
    item.reset();
    EXPECT_TRUE(m_log.Contains("FreeMem<126>: free mem failed! poolIndex(3), requestor(NoRelease)"));
    EXPECT_TRUE(module.FreedKeys().empty());
}

// The callbacks run outside the manager's lock: the module may release or
// look up pools from inside them.
TEST_F(ShareMemoryTest, ACallbackMayCallTheManager)
{
    Module module;
    auto poolBuffer = std::make_shared<FakeCameraBuffer>();
    poolBuffer->size = 4 * MIB;
    const uint32_t index = CreatePool(poolBuffer, 4096);
    ASSERT_NE(index, 0u);
    // Runs during Alloc and looks up a pool while the manager is serving the request.
    module.insideCallback = [index] { (void)MemoryPoolManager::Instance()->GetMemoryPool(index); };
    {
        PoolItem item(SHARE_POOL, 8 * KIB);
        ASSERT_EQ(item.Alloc(), OK);
        // Swapped in after the allocation so that it runs in the free callback, when the item
        // leaves this scope. It destroys the pool created above, which the final lookup confirms.
        module.insideCallback = [index] { (void)MemoryPoolManager::Instance()->DestroyMemoryPool(index); };
    }
    EXPECT_EQ(module.FreedKeys().size(), 1u);
    EXPECT_EQ(MemoryPoolManager::Instance()->GetMemoryPool(index), nullptr);
}

// A host unregisters its module and deletes it at once: a call still inside
// the old callbacks on another thread must have returned by then.
using ShareMemoryConcurrencyTest = ShareMemoryTest;

TEST_F(ShareMemoryConcurrencyTest, AReplacementWaitsForACallInFlightOnAnotherThread)
{
    auto module = std::make_unique<Module>();
    std::atomic<bool> entered{false};
    std::atomic<bool> returned{false};
    // The pause holds the call inside the callback long enough for the main thread to start the
    // replacement. If that did not wait, returned would most likely still be false when checked.
    module->insideCallback = [&entered, &returned] {
        entered = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        returned = true;
    };
    PoolItem item(SHARE_POOL, 8 * KIB, "InFlight");
    std::thread caller([&item] { EXPECT_EQ(item.Alloc(), OK); });
    // Unregistering before the call has entered the callback would make the allocation fail
    // instead of testing the wait.
    while (!entered) {
        std::this_thread::yield();
    }
    module.reset();  // unregisters, then frees what the callbacks capture
    EXPECT_TRUE(returned) << "the replacement returned while the old callback ran";
    // The other thread uses the item until Alloc returns, so it must be joined before Release. By
    // then the callbacks are gone, which is why the free is logged as failed.
    caller.join();
    item.Release();
    EXPECT_TRUE(m_log.Contains("FreeMem<126>: free mem failed! poolIndex(3), requestor(InFlight)"));
}

// A callback that replaces the callbacks does not wait for its own call; the
// item it hands out is freed through the new ones.
TEST_F(ShareMemoryTest, ACallbackMayReplaceTheCallbacks)
{
    Module module;
    std::atomic<int> newFrees{0};
    // Runs at the start of the module's Alloc, before the block is built, so the block comes from
    // a callback that has already been replaced.
    module.insideCallback = [&newFrees] {
        MemoryPoolManager::Instance()->SetShareMemoryModuleAdapterCb(
            [](uint32_t, std::string, uint32_t) { return std::shared_ptr<HalCamera::IShareMemoryItem>(); },
            [&newFrees](uint32_t) {
                // Counts the releases that reach the new callback; the one item must give exactly
                // one.
                ++newFrees;
                return OK;
            });
    };
    {
        PoolItem item(SHARE_POOL, 8 * KIB, "Replacing");
        EXPECT_EQ(item.Alloc(), OK);
        module.insideCallback = nullptr;
    }
    EXPECT_EQ(newFrees, 1);
    EXPECT_TRUE(module.FreedKeys().empty());
}

// The module is asked for a 32-bit size: 0xFFFFF001 rounds to 4 GiB, which
// would reach it as 0.
TEST_F(ShareMemoryTest, ARequestPast32BitsIsRefusedBeforeTheModuleIsCalled)
{
    Module module;
    PoolItem item(SHARE_POOL, 0xFFFFF001, "Huge");
    // Confirms the rounding first: 0xFFFFF001 is one byte past a 4 KiB boundary and goes up to
    // 0x100000000. Without that size the refusal below would not be tested.
    ASSERT_EQ(item->size, uint64_t{1} << 32);
    EXPECT_EQ(item.Alloc(), ERR_BAD_VALUE);
    // The module counts a call on entry, so zero shows that the request was refused before
    // reaching it.
    EXPECT_EQ(module.AllocCalls(), 0);
    EXPECT_TRUE(
        m_log.Contains("AllocMemByShareMemoryModule<205>: buffer.size > UINT32_MAX is true, return ERR_BAD_VALUE!"));
    EXPECT_TRUE(m_log.Contains("AllocMem<100>: alloc mem failed! poolIndex(3), requestor(Huge)"));
    EXPECT_EQ(item->m_sharedFd, -1);
}

}  // namespace
}  // namespace CambufTest
