// The run-time loader against the AI client stand-in, a missing file, a file
// that is no library and a symbol the library does not export.
#include <cerrno>

#include <gtest/gtest.h>

#include "ai/ai_client_dll_parser.h"
#include "ai/lib_parser_base.h"
#include "ai/zeva_records.h"
#include "ai_fixture.h"
#include "camera_buffer_log_api.h"

namespace CambufTest {
namespace {

using HalCamera::AiClientDllParser;
using HalCamera::LibParserBase;

// The tests here make their own LibParserBase, so each of those starts with a count of zero and
// nothing loaded; the last test uses the shared AiClientDllParser instance instead. Log lines are
// matched with their method and number, so moving a log statement in the loader breaks these
// expectations.
class LibParserTest : public AiTest {
protected:
    void SetUp() override
    {
        AiTest::SetUp();
        gHalLogLevel = 5;  // the symbol cache lines are verbose
    }

    // The destroy entry of the stand-in answers -EINVAL for an unknown manager.
    static std::optional<int> CallDestroy(LibParserBase& parser)
    {
        // The optional keeps two outcomes apart: nullopt means the entry was not reached, while a
        // value is the entry's own answer. A result of -EINVAL thus proves that the library was
        // called and is usable.
        return parser.CallFunc<ZEVA_DMM_DestroyFn>("ZEVA_DMM_Destroy", nullptr);
    }
};

TEST_F(LibParserTest, LoadsOnceCountsEachInitAndUnloadsAtTheLastReset)
{
    LibParserBase parser(AiClientDllParser::LIB_PATH);
    EXPECT_FALSE(parser.IsSoLoaded());
    EXPECT_EQ(CallDestroy(parser), std::nullopt) << "nothing is resolved before Init";
    EXPECT_TRUE(m_log.Contains("GetFunction<167>: not initted yet"));

    // The second Init raises the count to 2 without loading again, which is why one Load line
    // stands against two Inits and two Resets are needed to unload.
    parser.Init();
    parser.Init();
    EXPECT_EQ(parser.InitCount(), 2u);
    EXPECT_EQ(m_log.Count("Load<69>: Load lib["), 1u);
    EXPECT_TRUE(m_log.Contains("Init<31>: lib[/vendor/lib64/libai_client.so] init sucessully, m_initCnt:2"));

    // The count goes from 2 to 1, so the library must stay loaded and callable for the remaining
    // user.
    parser.Reset();
    EXPECT_TRUE(parser.IsSoLoaded());
    EXPECT_EQ(CallDestroy(parser), -EINVAL);

    // The count goes from 1 to 0, and this is the Reset that unloads.
    parser.Reset();
    EXPECT_FALSE(parser.IsSoLoaded());
    EXPECT_TRUE(m_log.Contains("UnLoad<83>: Unload lib[/vendor/lib64/libai_client.so] success"));
    EXPECT_TRUE(m_log.Contains("Reset<48>: lib[/vendor/lib64/libai_client.so] reset successfully, m_initCnt:0"));

    // The earlier lines also carry the LibParserBase tag, so they are cleared before counting what
    // the surplus Reset logs.
    m_log.Clear();
    parser.Reset();
    EXPECT_EQ(m_log.Count("LibParserBase"), 0u) << "a Reset with nothing loaded says nothing";
}

TEST_F(LibParserTest, ASymbolIsResolvedOncePerLoad)
{
    LibParserBase parser(AiClientDllParser::LIB_PATH);
    parser.Init();
    // The first call resolves the symbol and the second takes it from the cache, giving one line
    // of each kind below.
    EXPECT_EQ(CallDestroy(parser), -EINVAL);
    EXPECT_EQ(CallDestroy(parser), -EINVAL);
    EXPECT_EQ(m_log.Count("GetFunction<186>: dlsym ZEVA_DMM_Destroy successfully"), 1u);
    EXPECT_EQ(m_log.Count("GetFunction<174>: use loaded symbol ZEVA_DMM_Destroy"), 1u);

    // With a single Init this Reset unloads. A pointer kept in the cache past this point would
    // lead into a library that is no longer loaded.
    parser.Reset();
    parser.Init();
    EXPECT_EQ(CallDestroy(parser), -EINVAL);
    // The log was not cleared, so the 2 is one lookup from before the unload plus one after it.
    EXPECT_EQ(m_log.Count("GetFunction<186>: dlsym ZEVA_DMM_Destroy successfully"), 2u)
        << "an unload empties the cache";
    parser.Reset();
}

TEST_F(LibParserTest, AMissingSymbolIsNoResult)
{
    LibParserBase parser(AiClientDllParser::LIB_PATH);
    parser.Init();
    // The caller sees the same nullopt as before Init; the log lines tell a missing symbol from a
    // library that was not loaded.
    EXPECT_EQ(parser.CallFunc<ZEVA_DMM_DestroyFn>("ZEVA_DMM_Missing", nullptr), std::nullopt);
    EXPECT_TRUE(m_log.Contains("GetFunction<182>: dlsym ZEVA_DMM_Missing failed,errmsg ["));
    EXPECT_TRUE(m_log.Contains("CallFunc<104>: func[ZEVA_DMM_Missing] is null"));
    EXPECT_EQ(CallDestroy(parser), -EINVAL) << "the loader's mutex was released";
    parser.Reset();
}

// The two cases stop Load at different stages: without a file the path cannot be resolved, while a
// text file passes that step and fails when it is opened as a library.
struct UnloadableCase {
    const char* name;
    const char* content;  // nullptr: no file at all
    const char* line;
};

class UnloadableLibraryTest : public LibParserTest, public ::testing::WithParamInterface<UnloadableCase> {};

TEST_P(UnloadableLibraryTest, InitCountsNothingAndLogsWhy)
{
    const char* path = "/vendor/lib64/libunloadable.so";
    if (GetParam().content != nullptr) {
        // The parser is given the device path, and the file goes to the same path below "device"
        // in the test's root, where the loader finds it.
        m_root.WriteFile("device" + std::string(path), GetParam().content);
    }
    LibParserBase parser(path);
    parser.Init();
    // A failed load leaves the count at zero, so no Reset has to balance this Init.
    EXPECT_EQ(parser.InitCount(), 0u);
    EXPECT_FALSE(parser.IsSoLoaded());
    EXPECT_TRUE(m_log.Contains(GetParam().line)) << GetParam().line;
    EXPECT_TRUE(m_log.Contains("Init<27>: Load lib[/vendor/lib64/libunloadable.so] failed"));
    EXPECT_EQ(CallDestroy(parser), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Files, UnloadableLibraryTest,
                         ::testing::Values(UnloadableCase{"missing", nullptr, "Load<57>: realpath failed"},
                                           UnloadableCase{"notALibrary", "not an ELF file\n",
                                                          "Load<66>: Load lib failed,lib["}),
                         [](const ::testing::TestParamInfo<UnloadableCase>& info) { return info.param.name; });

TEST_F(LibParserTest, TheAiClientLoaderRetriesAFailedLoadAndKeepsTheLibraryOnceLoaded)
{
    // This loader keeps the library once it is loaded, so a failed first load can be seen just in
    // a process that has not loaded it yet.
    IN_FRESH_PROCESS();
    AiClientHost::Uninstall();
    AiClientDllParser* parser = AiClientDllParser::Instance();
    parser->Init();
    EXPECT_FALSE(parser->IsSoLoaded()) << "a failed load counts nothing";
    EXPECT_FALSE(m_log.Contains("init sucessully"));

    ASSERT_TRUE(AiClientHost::Install());
    // The failed attempt must not be remembered: the first of these Inits loads the library. The
    // second adds nothing, so the count is 1 where the base loader would reach 2.
    parser->Init();
    parser->Init();
    EXPECT_EQ(parser->InitCount(), 1u);
    // Reset reports success but does not unload, even though the count was 1.
    parser->Reset();
    EXPECT_TRUE(parser->IsSoLoaded());
    EXPECT_TRUE(m_log.Contains("Reset<26>: AiClientDllParser reset successfully"));
}

}  // namespace
}  // namespace CambufTest
