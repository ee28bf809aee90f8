// The memory fixture with the AI client library placed at its device path,
// and the end check that the library holds no NPU mapping any more.
#ifndef CAMBUF_TESTS_AI_AI_FIXTURE_H
#define CAMBUF_TESTS_AI_AI_FIXTURE_H

#include <gtest/gtest.h>

#include "memory_fixture.h"
#include "ai_client_host.h"
#include "camera_buffer_formats.h"
#include "camera_buffer_operator.h"
#include "camera_buffer_usage.h"
#include "fresh_process.h"
#include "memory/camera_mmu.h"

namespace CambufTest {

using HalCamera::FORMAT_RGBA_8888;

class AiTest : public MemoryTest {
protected:
    static constexpr uint64_t USAGE_CPU = HalCamera::UsageBit::SW_READ_OFTEN;
    static constexpr uint64_t USAGE_AI_MAP = HalCamera::UsageBit::AI_MAP;

    // A front-door buffer whose usage asks for an NPU mapping.
    static std::shared_ptr<HalCamera::ICameraBuffer> AiBuffer(const char* name)
    {
        return HalCamera::CameraBufferOperator::AllocCamBuffer(64, 64, FORMAT_RGBA_8888, USAGE_CPU | USAGE_AI_MAP,
                                                               name);
    }

    void SetUp() override
    {
        MemoryTest::SetUp();
        // Each test meets the AI client without a model manager.
        HalCamera::CameraMmu::Instance()->DestroyZEVAModel();
        AiClientHost::Reset();
        ASSERT_TRUE(AiClientHost::Install()) << AiClientHost::InstalledPath();
    }
    void TearDown() override
    {
        MemoryTest::TearDown();
        AiClientHost::Reset();
    }
    void CheckNoLeaks() override
    {
        MemoryTest::CheckNoLeaks();
        EXPECT_EQ(AiClientHost::LiveMappings().size(), 0u) << "NPU mappings left in the AI client";
    }
};

}  // namespace CambufTest

#endif
