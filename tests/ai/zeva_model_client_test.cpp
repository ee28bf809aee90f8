// The model client over the AI client stand-in: its listener record, and the
// checked calls that never count a call that did not happen as a success.
#include <cerrno>

#include <gtest/gtest.h>

#include "test_buffer.h"
#include "ai/zeva_model_client.h"
#include "ai_fixture.h"
#include "camera_buffer_status.h"
#include "usage.h"

namespace CambufTest {
namespace {

using HalCamera::ERR_BAD_VALUE;
using HalCamera::OK;
using HalCamera::ZevaModelClient;

// The defaults mark a record nobody has written: no call yet and an event of -1, which differs
// from the 7 the test reports.
struct Heard {
    void* userData = nullptr;
    int32_t event = -1;
    int calls = 0;
};
Heard g_heard;

void Listen(void* userData, int32_t event)
{
    // The braces read the old count before the assignment replaces the record, so calls grows by
    // one while the other two fields hold the latest values.
    g_heard = Heard{userData, event, g_heard.calls + 1};
}

class ZevaModelClientTest : public AiTest {
protected:
    void SetUp() override
    {
        AiTest::SetUp();
        // The record is a global, so calls counted in an earlier test would otherwise carry over
        // into this one.
        g_heard = Heard{};
    }
    void TearDown() override
    {
        // Tests that make no manager leave the pointer null. The others give theirs back here,
        // before the base fixture is torn down.
        if (m_manager != nullptr) {
            EXPECT_EQ(m_client.DestroyZEVAModel(m_manager), OK);
        }
        AiTest::TearDown();
    }

    ZevaModelClient m_client;
    ZEVA_DedicatedModelManager* m_manager = nullptr;
};

TEST_F(ZevaModelClientTest, TheClientIsTheListenerTheLibraryCalls)
{
    // Its value does not matter: the address is a token that must come back unchanged with the
    // event.
    int userData = 0;
    m_manager = m_client.CreateZEVAModel(&userData, Listen);
    ASSERT_NE(m_manager, nullptr);
    AiClientHost::ReportEvent(7);
    EXPECT_EQ(g_heard.calls, 1);
    EXPECT_EQ(g_heard.userData, &userData);
    EXPECT_EQ(g_heard.event, 7);
}

TEST_F(ZevaModelClientTest, ACallWithoutManagerIsRefusedBeforeTheLibrary)
{
    ZEVA_DedicatedModelWorkspace workspace{};
    EXPECT_EQ(m_client.InitAIMemoryMap(nullptr, workspace), ERR_BAD_VALUE);
    EXPECT_TRUE(m_log.Contains("CallWithCheck<29>: get model manager fail!"));
    // A count of zero shows that the null manager was stopped before the library's entry point was
    // reached.
    EXPECT_EQ(AiClientHost::CallCount(AiClientHost::Entry::kInitBuffer), 0u);
}

TEST_F(ZevaModelClientTest, AnEntryPointThatCannotBeResolvedIsAFailure)
{
    m_manager = m_client.CreateZEVAModel(nullptr, Listen);
    ASSERT_NE(m_manager, nullptr);
    ZEVA_DedicatedModelWorkspace workspace{};
    EXPECT_EQ(m_client.CallWithCheck<ZEVA_DMM_BufferFn>("ZEVA_DMM_Missing", m_manager, &workspace), ERR_BAD_VALUE);
    EXPECT_TRUE(m_log.Contains("CallWithCheck<38>: call ZEVA_DMM_Missing fail! -22"));
}

TEST_F(ZevaModelClientTest, ANegativeAnswerIsAFailure)
{
    m_manager = m_client.CreateZEVAModel(nullptr, Listen);
    ASSERT_NE(m_manager, nullptr);
    // EIO is 5 on Linux, so the log must show -5, while the caller gets ERR_BAD_VALUE instead of
    // the library's own code.
    AiClientHost::FailCall(AiClientHost::Entry::kDeinitBuffer, -EIO);
    ZEVA_DedicatedModelWorkspace workspace{};
    EXPECT_EQ(m_client.DeinitAIMemoryMap(m_manager, workspace), ERR_BAD_VALUE);
    EXPECT_TRUE(m_log.Contains("CallWithCheck<38>: call ZEVA_DMM_DeinitBuffer fail! -5"));
}

TEST_F(ZevaModelClientTest, WithoutTheLibraryNoManagerIsMade)
{
    IN_FRESH_PROCESS();
    AiClientHost::Uninstall();
    EXPECT_EQ(m_client.CreateZEVAModel(nullptr, Listen), nullptr);
    EXPECT_TRUE(m_log.Contains("CreateZEVAModel<16>: load so failed"));
    // A non-null address gets past the check for a missing manager, so the call goes on to the
    // library load and fails there.
    int fakeManager = 0;
    ZEVA_DedicatedModelWorkspace workspace{};
    EXPECT_EQ(m_client.InitAIMemoryMap(reinterpret_cast<ZEVA_DedicatedModelManager*>(&fakeManager), workspace),
              ERR_BAD_VALUE);
    EXPECT_TRUE(m_log.Contains("CallWithCheck<33>: load so fail!"));
}

// At exit the model manager is destroyed through the library: the library
// must still be loaded then.
TEST_F(AiTest, AModelManagerLeftAtExitIsDestroyedWhileTheLibraryIsLoaded)
{
    IN_FRESH_PROCESS();
    TestBuffer buffer(HalCamera::UsageBit::AI_MAP);
    ASSERT_EQ(buffer.AllocMem(), OK);
    ASSERT_EQ(HalCamera::BufferAddressMgr::RequestIova(*buffer, *buffer, 256, 0), OK);
    buffer.Destroy();
    // Destroying the buffer does not take the manager with it, so one is still alive at the end of
    // the test body.
    EXPECT_EQ(AiClientHost::LiveManagers(), 1u) << "left for the process exit";
}

}  // namespace
}  // namespace CambufTest
