// The default configuration file a host test writes: it silences the
// library's missing-file lines and changes no result.
#include <cerrno>
#include <cstring>

#include "camera_buffer_operator.h"
#include "device_fixture.h"
#include "devsim/default_configuration.h"
#include "fresh_process.h"
#include "hal_repository_path.h"
#include "read_file.h"

namespace DevSimTest {
namespace {

using CambufTest::ReadFile;

class DefaultConfigurationTest : public CambufTest::DeviceFixture {};

TEST_F(DefaultConfigurationTest, IsWhereTheLibraryLooksAndKeepsAFileThatIsThere)
{
    EXPECT_EQ(DevSim::ConfigurationPath(), m_root.Path() + "/hal/system/QORTBufferConfig.json");
    ASSERT_TRUE(DevSim::WriteDefaultConfiguration()) << std::strerror(errno);
    EXPECT_EQ(ReadFile(DevSim::ConfigurationPath()), DevSim::kDefaultConfiguration);

    WriteConfig("{\"MaxIonAllocBuffSize\": \"1000\"}");
    EXPECT_TRUE(DevSim::WriteDefaultConfiguration());
    EXPECT_EQ(ReadFile(DevSim::ConfigurationPath()), "{\"MaxIonAllocBuffSize\": \"1000\"}");
}

TEST_F(DefaultConfigurationTest, AFolderThatCannotBeMadeFailsWithErrno)
{
    m_root.WriteFile("plain-file", "");
    HalPathHost::SetHalRepositoryPath(m_root.Path() + "/plain-file/hal");
    errno = 0;
    EXPECT_FALSE(DevSim::WriteDefaultConfiguration());
    EXPECT_EQ(errno, ENOTDIR);
}

// The limit and the heap settings are read once a process.
TEST_F(DefaultConfigurationTest, SilencesTheMissingFileLinesAndKeepsTheDefaults)
{
    IN_FRESH_PROCESS();
    ASSERT_TRUE(DevSim::WriteDefaultConfiguration());
    auto buffer = HalCamera::CameraBufferOperator::AllocCamBuffer(64, 64, 269, 0x3, "default-config");
    ASSERT_NE(buffer, nullptr);
    // 1 GiB is beyond the default limit of 512 MiB.
    EXPECT_EQ(HalCamera::CameraBufferOperator::AllocCamBuffer(16384, 16384, 261, 0x3, "too-big"), nullptr);
    EXPECT_TRUE(m_log.Contains("buffer size is overflow (1073741824)"));
    EXPECT_FALSE(m_log.Contains("load Config failed!"));
    EXPECT_FALSE(m_log.Contains("file open failed!"));
    EXPECT_TRUE(m_log.Contains("m_cmaBufSupport value:0, UseSysCachePgid:0, AiCoreUseApVa:0"));
}

}  // namespace
}  // namespace DevSimTest
