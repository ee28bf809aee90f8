// The time check, the board check, the memory snapshots and the backtrace trigger.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <utility>

#include "buffer.h"
#include "device_path.h"
#include "log/hal_log.h"
#include "log/os_call_stack.h"
#include "log/os_property.h"
#include "monitor/monitor_registry.h"
#include "monitor/record_lookup.h"
#include "securec.h"

HAL_LOG_TAG("CameraBufferMonitor");

namespace HalCamera {
namespace {
// Must equal the length of m_memoryRecords, since the checks against it are what keep the index in
// range.
constexpr uint32_t MEMORY_RECORD_TYPES = 2;
constexpr size_t TIMEOUT_TEXT_SIZE = 256;
constexpr std::streamsize BOARD_NAME_SIZE = 100;  // one line of at most 99 characters

// The wanted size in KB: 0 unless the whole read parses as a 32-bit signed number.
uint32_t ParseWantedSize(const char* text, int32_t length)
{
    // Without at least one character the text is not looked at.
    if (length < 1) {
        return 0;
    }
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it, so a value left from an earlier call
    // would look like a range error.
    errno = 0;
    // Base 0 lets the prefix choose the notation: 4096 and 0x1000 give the same size, while a
    // leading 0 means octal.
    long value = strtol(text, &end, 0);
    if (end == text || errno == ERANGE || value < INT32_MIN || value > INT32_MAX) {
        return 0;
    }
    return static_cast<uint32_t>(static_cast<int32_t>(value));
}
}  // namespace

int32_t MonitorRegistry::CheckTime(std::string funcName, uint32_t elapsedUs, const Buffer& buffer)
{
    {
        MONITOR_FIND_RECORD_OR_RETURN(info, buffer, CAM_LOGE, "CheckTime<538>", ERR_CAMERA_BUFFER_INVALID_PARAM,
                                      " from:%{public}s", funcName.c_str());
        if (funcName == "AllocSingleHeapFd" || funcName == "AllocFd") {
            info->elapsedAllocFd = elapsedUs;
        } else if (funcName == "MapApva") {
            info->elapsedMapApva = elapsedUs;
        } else if (funcName == "MapIova" || funcName == "MapIovaForAi") {
            info->elapsedMapIova = elapsedUs;
        } else {
            CAM_LOGI("CheckTime<548>: Invalid input function[%{public}s]", funcName.c_str());
            return ERR_CAMERA_BUFFER_INVALID_PARAM;
        }
    }
    // Within the normal board's limit a request is in time on every board, so
    // only a longer one asks which board this is.
    if (elapsedUs <= m_timeoutThresholdUs[0]) {
        return OK;
    }
    if (IsFPGA() && elapsedUs <= m_timeoutThresholdUs[1]) {
        return OK;
    }
    char text[TIMEOUT_TEXT_SIZE] = {};
    int ret = snprintf_s(text, sizeof(text), sizeof(text) - 1,
                         "%s TIMEOUT! time elapse(%uus), size(%luKb), "
                         "RequestorName(%s)",
                         funcName.c_str(), elapsedUs, buffer.size >> m_kbShift, buffer.m_requestor.c_str());
    if (ret < 0) {
        CAM_LOGE("CheckTime<561>: [%{public}s]snprintf_s ERROR(%{public}d)!", LOG_MODULE_CBA, ret);
        return ERR_CAMERA_BUFFER_INVALID_OPERATION;
    }
    CAM_LOGE("CheckTime<564>: [%{public}s]%{public}s", LOG_MODULE_CBA, text);
    std::lock_guard<FfrtMutex> lock(m_timeoutMutex);
    m_timeoutRecords.emplace_back(text);
    return ERR_CAMERA_BUFFER_TIMEOUT;
}

int32_t MonitorRegistry::CheckTime(std::string funcName, std::optional<uint32_t> elapsedUs, const Buffer& buffer)
{
    if (!elapsedUs.has_value()) {
        CAM_LOGW("CheckTime<535>: [%{public}s]clock read failed, %{public}s not timed, requestor(%{public}s)",
                 LOG_MODULE_CBA, funcName.c_str(), buffer.m_requestor.c_str());
        return OK;
    }
    return CheckTime(std::move(funcName), *elapsedUs, buffer);
}

bool MonitorRegistry::IsFPGA()
{
    if (m_fpgaChecked.load()) {
        return m_isFpga.load();
    }
    std::ifstream file(GetDevicePath("/proc/device-tree/vorn,boardname"));
    if (!file.is_open()) {
        CAM_LOGE("IsFPGA<653>: failed to Open hal,boardname");
        return false;
    }
    char line[BOARD_NAME_SIZE] = {};
    file.getline(line, BOARD_NAME_SIZE);
    file.close();
    bool isFpga = strstr(line, "fpga") != nullptr;
    m_isFpga.store(isFpga);
    m_fpgaChecked.store(true);
    return isFpga;
}

void MonitorRegistry::StartMemoryRecord(uint32_t type)
{
    if (type >= MEMORY_RECORD_TYPES) {
        return;
    }
    std::lock_guard<FfrtMutex> lock(m_memoryRecordMutex);
    uint64_t total = m_totalAllocSize.load();
    m_memoryRecords[type].startSize = total;
    m_memoryRecords[type].stopSize = total;
    CAM_LOGI("StartMemoryRecord<618>: [%{public}s]type:%{public}u, start mem:%{public}luKb", LOG_MODULE_CBA, type,
             total >> m_kbShift);
}

void MonitorRegistry::StopMemoryRecord(uint32_t type)
{
    if (type >= MEMORY_RECORD_TYPES) {
        return;
    }
    std::lock_guard<FfrtMutex> lock(m_memoryRecordMutex);
    uint64_t total = m_totalAllocSize.load();
    m_memoryRecords[type].stopSize = total;
    CAM_LOGI("StopMemoryRecord<628>: [%{public}s]type:%{public}u, stop mem:%{public}luKb", LOG_MODULE_CBA, type,
             total >> m_kbShift);
}

uint64_t MonitorRegistry::GetMemoryRecord(uint32_t type) const
{
    if (type >= MEMORY_RECORD_TYPES) {
        return 0;
    }
    std::lock_guard<FfrtMutex> lock(m_memoryRecordMutex);
    const MemoryRecord& record = m_memoryRecords[type];
    return record.stopSize < record.startSize ? 0 : record.stopSize - record.startSize;
}

void MonitorRegistry::RunBacktraceTrigger(const Buffer& buffer) const
{
    char requestor[Os::Property::VALUE_MAX];
    int32_t requestorLength = Os::Property::GetParameterText("vendor.camera.buffer.allocator", requestor);
    std::string wantedRequestor = requestorLength >= 1 ? requestor : "";
    char sizeText[Os::Property::VALUE_MAX];
    int32_t sizeLength = Os::Property::GetParameterText("vendor.camera.buffer.size", sizeText);
    uint32_t wantedSizeKb = ParseWantedSize(sizeText, sizeLength);

    uint32_t sizeKb = static_cast<uint32_t>(buffer.size >> m_kbShift);
    if (buffer.m_requestor != wantedRequestor && sizeKb != wantedSizeKb) {
        return;
    }
    CAM_LOGI("AddMonitorBufferInfo<110>: Requestor: %{public}s, Size: %{public}uKb, BackTrace:",
             buffer.m_requestor.c_str(), sizeKb);
    Os::CallStack stack("AddMonitorBufferInfo", Os::CallStack::CurrentTid());
}

}  // namespace HalCamera
