// The NPU addresses through GetIova: asked first, they are mapped like any
// device address; a clone or a split answers its root's with its offset.
#include <gtest/gtest.h>

#include "ai_fixture.h"
#include "camera_buffer_operator.h"

namespace CambufTest {
namespace {

using AiClientHost::Entry;
using HalCamera::CameraBufferOperator;

constexpr uint32_t NPU_CORE = 271;
constexpr uint32_t NPU_ARCH = 272;
constexpr uint64_t PAGE = 4096;

using BufferRef = std::shared_ptr<HalCamera::ICameraBuffer>;

class NpuAddressTest : public AiTest {};

TEST_F(NpuAddressTest, AnNpuTypeAskedFirstMapsTheNpu)
{
    for (uint32_t first : {NPU_CORE, NPU_ARCH}) {
        SCOPED_TRACE(first);
        // The call count runs on through both rounds, so each round measures from its own start.
        const uint64_t initsBefore = AiClientHost::CallCount(Entry::kInitBuffer);
        BufferRef buffer = AiBuffer("NpuFirst");
        ASSERT_NE(buffer, nullptr);
        uint64_t address = buffer->GetIova(first, 0, true);
        std::vector<AiClientHost::Mapping> held = AiClientHost::LiveMappings();
        ASSERT_EQ(held.size(), 1u);
        EXPECT_EQ(address, first == NPU_CORE ? held[0].coreAddr : held[0].archAddr);
        EXPECT_NE(address, 0u);
        EXPECT_EQ(buffer->GetIova(NPU_CORE, 0, false), held[0].coreAddr);
        EXPECT_EQ(buffer->GetIova(NPU_ARCH, 0, false), held[0].archAddr);
        EXPECT_EQ(AiClientHost::CallCount(Entry::kInitBuffer), initsBefore + 1);
        // Drops the last reference, which must release the mapping here: the next round expects to
        // find exactly one.
        buffer.reset();
        EXPECT_TRUE(AiClientHost::LiveMappings().empty());
    }
}

TEST_F(NpuAddressTest, ACloneOrASplitAnswersItsRootsNpuAddressesPlusItsOffset)
{
    BufferRef root = AiBuffer("NpuRoot");
    ASSERT_NE(root->GetIova(256, 0, true), 0u);
    uint64_t core = root->GetIova(NPU_CORE, 0, false);
    uint64_t arch = root->GetIova(NPU_ARCH, 0, false);
    ASSERT_NE(core, 0u);
    ASSERT_NE(arch, 0u);

    BufferRef clone = CameraBufferOperator::CloneCamBuffer(root, "NpuClone");
    // The split starts at byte 4096 of the root, so each of its NPU addresses is the root's plus
    // 4096.
    BufferRef split =
        CameraBufferOperator::SplitCamBuffer(root, {1, 1, FORMAT_RGBA_8888, USAGE_CPU, 0, PAGE, PAGE, 0}, "NpuSplit");
    ASSERT_NE(clone, nullptr);
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(clone->GetIova(NPU_CORE, 0, true), core);
    EXPECT_EQ(clone->GetIova(NPU_ARCH, 0, true), arch);
    EXPECT_EQ(split->GetIova(NPU_CORE, 0, true), core + PAGE);
    EXPECT_EQ(split->GetIova(NPU_ARCH, 0, true), arch + PAGE);
    EXPECT_EQ(AiClientHost::CallCount(Entry::kInitBuffer), 1u) << "nothing mapped for the derived buffers";
}

}  // namespace
}  // namespace CambufTest
