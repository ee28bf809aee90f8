#include "demo_workspace.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "device_path.h"
#include "hal_repository_path.h"

namespace Cambuf {
namespace {

bool WriteFile(const std::filesystem::path& path, const std::string& content)
{
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
    return static_cast<bool>(file);
}

}  // namespace

DemoWorkspace::DemoWorkspace()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "cambuf-demo-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        return;
    }
    std::filesystem::path root(pattern);
    bool written = WriteFile(root / "hal/system/QORTBufferConfig.json",
                             "{\"MaxIonAllocBuffSize\": \"0x20000000\", \"CmaBufferSupport\": 1}\n") &&
                   WriteFile(root / "device/proc/device-tree/vorn,boardname", "host-simulator\n");
    std::error_code error;
    std::filesystem::create_directories(root / "device/data/vendor/camera", error);
    if (!written || error) {
        std::filesystem::remove_all(root, error);
        return;
    }
    m_root = pattern;
    HalPathHost::SetHalRepositoryPath((root / "hal").string());
    DevicePathHost::SetDeviceRoot((root / "device").string());
}

DemoWorkspace::~DemoWorkspace()
{
    if (m_root.empty()) {
        return;
    }
    HalPathHost::SetHalRepositoryPath("");
    DevicePathHost::SetDeviceRoot("");
    std::error_code error;
    std::filesystem::remove_all(m_root, error);
}

}  // namespace Cambuf
