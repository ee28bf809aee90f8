/*
 * Works out where device files and HAL configuration lie on the host. An override set by the
 * caller wins, then a non-empty environment variable, then a fixed default, and the choice is made
 * anew on each call. The overrides share one mutex.
 */
#include "device_path.h"
#include "hal_repository_path.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace {

struct Paths {
    std::mutex mutex;
    std::string deviceRoot;
    std::string halRepository;
};

Paths& GetPaths()
{
    static Paths* paths = new Paths();  // outlives statics that log files at exit
    return *paths;
}

std::string EnvOr(const char* name, const char* fallback)
{
    const char* value = std::getenv(name);
    return (value != nullptr && value[0] != '\0') ? value : fallback;
}

}  // namespace

std::string DevicePathHost::GetDeviceRoot()
{
    std::lock_guard<std::mutex> lock(GetPaths().mutex);
    return GetPaths().deviceRoot.empty() ? EnvOr("CAMBUF_DEVICE_ROOT", "/tmp/cambuf-device")
                                         : GetPaths().deviceRoot;
}

void DevicePathHost::SetDeviceRoot(const std::string& root)
{
    std::lock_guard<std::mutex> lock(GetPaths().mutex);
    GetPaths().deviceRoot = root;
}

bool DevicePathHost::MakeDeviceDirectory(const std::string& deviceDir)
{
    std::error_code error;
    // The error_code form reports failure through the result instead of throwing. A directory that
    // already exists counts as success.
    std::filesystem::create_directories(GetDevicePath(deviceDir), error);
    return !error;
}

std::string GetDevicePath(const std::string& devicePath)
{
    // The parts are joined without a separator, so the device path should start with a slash:
    // "/tmp/cambuf-device" and "/proc/x" give "/tmp/cambuf-device/proc/x".
    return DevicePathHost::GetDeviceRoot() + devicePath;
}

void HalPathHost::SetHalRepositoryPath(const std::string& path)
{
    std::lock_guard<std::mutex> lock(GetPaths().mutex);
    GetPaths().halRepository = path;
}

std::string GetHalRepositoryPath()
{
    {
        // The lock must end with this block: GetDevicePath below takes the same non-recursive
        // mutex through GetDeviceRoot.
        std::lock_guard<std::mutex> lock(GetPaths().mutex);
        if (!GetPaths().halRepository.empty()) {
            return GetPaths().halRepository;
        }
    }
    const char* env = std::getenv("CAMBUF_HAL_REPOSITORY");
    return (env != nullptr && env[0] != '\0') ? env : GetDevicePath("/vendor/etc/camera");
}
