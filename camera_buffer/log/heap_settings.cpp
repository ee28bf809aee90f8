#include "log/heap_settings.h"

#include "log/buffer_config.h"
#include "log/hal_log.h"
#include "log/os_property.h"

// The heap's tag: these lines have always been the heap's.
HAL_LOG_TAG("CameraBuffer-HeapBase");

namespace HalCamera {
namespace {

void GetCmaBufSupport(HeapSettings& settings)
{
    Json::Value root;
    BufferConfig::LoadResult loaded = BufferConfig::Load(root);
    if (loaded == BufferConfig::LoadResult::NOT_OPENED) {
        CAM_LOGE("GetCmaBufSupport<47>: file open failed!");
        return;
    }
    if (loaded == BufferConfig::LoadResult::PARSED) {
        uint32_t value = 0;
        if (BufferConfig::ReadUInt(root, "CmaBufferSupport", value)) {
            settings.cmaBufSupport = static_cast<uint8_t>(value);
        }
        if (BufferConfig::ReadUInt(root, "UseSysCachePgid", value)) {
            settings.useSysCachePgid = static_cast<uint8_t>(value);
        }
        if (BufferConfig::ReadUInt(root, "AiCoreUseApVa", value)) {
            settings.aiCoreUseApVa = value != 0;
        }
    }
    CAM_LOGI(
        "GetCmaBufSupport<68>: m_cmaBufSupport value:%{public}u, UseSysCachePgid:%{public}d, "
        "AiCoreUseApVa:%{public}d",
        settings.cmaBufSupport, settings.useSysCachePgid, settings.aiCoreUseApVa);
}

void GetSmartPoolOpt(HeapSettings& settings)
{
    char value[Os::Property::VALUE_MAX];
    int32_t ret = Os::Property::GetParameterText("persist.vendor.smart_pool", value, "0");
    if (ret < 0) {
        CAM_LOGE("GetSmartPoolOpt<76>: [%{public}s]get SmartPool error!", LOG_MODULE_CBA);
        return;
    }
    if (ret == 0) {
        CAM_LOGE("GetSmartPoolOpt<81>: [%{public}s]value is empty!", LOG_MODULE_CBA);
        return;
    }
    settings.smartPoolEnable = value[0] == '1';
    CAM_LOGI("GetSmartPoolOpt<86>: [%{public}s]enter, SmartPool enable = %{public}d", LOG_MODULE_CBA,
             settings.smartPoolEnable);
}

HeapSettings Read()
{
    HeapSettings settings;
    GetCmaBufSupport(settings);
    GetSmartPoolOpt(settings);
    return settings;
}

}  // namespace

const HeapSettings& HeapSettings::Get()
{
    static const HeapSettings settings = Read();
    return settings;
}

}  // namespace HalCamera
