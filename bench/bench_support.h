// What several benchmark programs set up the same way: a scratch device root
// for the fixed device paths, durations in seconds, and the log level.
#ifndef CAMBUF_BENCH_BENCH_SUPPORT_H
#define CAMBUF_BENCH_BENCH_SUPPORT_H

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "camera_buffer_log_api.h"
#include "device_path.h"
#include "hal_repository_path.h"

namespace CambufBench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

// A fresh device root for the run, removed at its end.
class ScratchDeviceRoot {
public:
    ScratchDeviceRoot()
    {
        char pattern[] = "/tmp/cambuf-bench-XXXXXX";
        m_path = mkdtemp(pattern) != nullptr ? pattern : "";
        DevicePathHost::SetDeviceRoot(m_path);
    }
    ~ScratchDeviceRoot()
    {
        DevicePathHost::SetDeviceRoot("");
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ScratchDeviceRoot(const ScratchDeviceRoot&) = delete;
    ScratchDeviceRoot& operator=(const ScratchDeviceRoot&) = delete;

    const std::string& Path() const { return m_path; }

    // The board file a device has; without it the monitor's time check would
    // look for it again on every call over the limit.
    void AddBoardFile() const
    {
        DevicePathHost::MakeDeviceDirectory("/proc/device-tree");
        std::ofstream(GetDevicePath("/proc/device-tree/vorn,boardname")) << "bench-board\n";
    }

    // A HAL repository with the default size limit, so that no allocation
    // misses the configuration file.
    void AddConfigurationFile() const
    {
        std::filesystem::create_directories(m_path + "/hal/system");
        std::ofstream(m_path + "/hal/system/QORTBufferConfig.json") << "{\"MaxIonAllocBuffSize\": \"0x20000000\"}\n";
        HalPathHost::SetHalRepositoryPath(m_path + "/hal");
    }

private:
    std::string m_path;
};

// The library's log level for one benchmark, restored at its end.
class LogLevelScope {
public:
    explicit LogLevelScope(int32_t level) : m_saved(gHalLogLevel) { gHalLogLevel = level; }
    ~LogLevelScope() { gHalLogLevel = m_saved; }
    LogLevelScope(const LogLevelScope&) = delete;
    LogLevelScope& operator=(const LogLevelScope&) = delete;

private:
    int32_t m_saved;
};

}  // namespace CambufBench

#endif
