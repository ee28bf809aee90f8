/*
 * Points the library's paths at a per-test temporary directory on set-up and undoes that on
 * tear-down, inside the log fixture's own steps.
 */
#include "platform_fixture.h"

#include "data_table_monitor_host.h"
#include "device_path.h"
#include "hal_repository_path.h"
#include "parameter_store.h"

namespace CambufTest {

void PlatformFixture::SetUp()
{
    // The base runs first here and last in TearDown, so the log level saved before the other steps
    // is the one put back.
    LogFixture::SetUp();
    HalPathHost::SetHalRepositoryPath(m_root.Path() + "/hal");
    DevicePathHost::SetDeviceRoot(m_root.Path() + "/device");
    DevicePathHost::MakeDeviceDirectory("/data/vendor/camera");
    ParameterHost::ClearAllParameters();
    DataTableMonitorHost::ResetDumpCount();
}

void PlatformFixture::TearDown()
{
    ParameterHost::ClearAllParameters();
    DevicePathHost::SetDeviceRoot("");
    HalPathHost::SetHalRepositoryPath("");
    LogFixture::TearDown();
}

void PlatformFixture::WriteConfig(const std::string& json) const
{
    m_root.WriteFile("hal/system/QORTBufferConfig.json", json);
}

std::string PlatformFixture::DeviceFile(const std::string& devicePath) const
{
    return GetDevicePath(devicePath);
}

}  // namespace CambufTest
