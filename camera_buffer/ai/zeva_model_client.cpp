/*
 * Drives the library's model manager entry points through the shared loader. CreateZEVAModel loads
 * the library, fills the listener record and passes its address. The other calls take the manager
 * it returned and go through CallWithCheck, which tests with CanCall, calls by name and reduces
 * the answer in CheckedResult. Creation has to come first, as it is the only step here that runs
 * Init.
 */
#include "ai/zeva_model_client.h"

#include "log/hal_log.h"

HAL_LOG_TAG("SmartIsp-DmClient");

namespace HalCamera {

ZevaModelClient::ZevaModelClient() : m_listener{nullptr, nullptr}
{
    static_assert(std::is_standard_layout_v<ZevaModelClient> && offsetof(ZevaModelClient, m_listener) == 0,
                  "the client is its listener record");
}

ZEVA_DedicatedModelManager* ZevaModelClient::CreateZEVAModel(void* userData, EventCallback callback)
{
    AiClientDllParser* parser = AiClientDllParser::Instance();
    parser->Init();
    if (!parser->IsSoLoaded()) {
        CAM_LOGE("CreateZEVAModel<16>: load so failed");
        return nullptr;
    }
    // Filled before the call, because the library receives this record's address and may report
    // through it from then on.
    m_listener.on_event = callback;
    m_listener.user_data = userData;
    return parser->CallFunc<ZEVA_DMM_CreateFn>("ZEVA_DMM_Create", &m_listener).value_or(nullptr);
}

int32_t ZevaModelClient::DestroyZEVAModel(ZEVA_DedicatedModelManager* manager)
{
    int32_t ret = CallWithCheck<ZEVA_DMM_DestroyFn>("ZEVA_DMM_Destroy", manager);
    // Runs whether or not the destroy call worked; this Reset only logs, so the library stays
    // loaded.
    AiClientDllParser::Instance()->Reset();
    return ret;
}

int32_t ZevaModelClient::InitAIMemoryMap(ZEVA_DedicatedModelManager* manager, ZEVA_DedicatedModelWorkspace& workspace)
{
    return CallWithCheck<ZEVA_DMM_BufferFn>("ZEVA_DMM_InitBuffer", manager, &workspace);
}

int32_t ZevaModelClient::DeinitAIMemoryMap(ZEVA_DedicatedModelManager* manager, ZEVA_DedicatedModelWorkspace& workspace)
{
    return CallWithCheck<ZEVA_DMM_BufferFn>("ZEVA_DMM_DeinitBuffer", manager, &workspace);
}

bool ZevaModelClient::CanCall(ZEVA_DedicatedModelManager* manager) const
{
    if (manager == nullptr) {
        CAM_LOGE("CallWithCheck<29>: get model manager fail!");
        return false;
    }
    if (!AiClientDllParser::Instance()->IsSoLoaded()) {
        CAM_LOGE("CallWithCheck<33>: load so fail!");
        return false;
    }
    return true;
}

int32_t ZevaModelClient::CheckedResult(const char* name, std::optional<int> result) const
{
    // An entry point that cannot be resolved did not run: that is no success.
    int ret = result.value_or(ERR_BAD_VALUE);
    // The library's own code ends in the log: -7 is returned as ERR_BAD_VALUE, while 0 and
    // positive answers such as 3 give OK.
    if (ret < 0) {
        CAM_LOGE("CallWithCheck<38>: call %{public}s fail! %{public}d", name, ret);
        return ERR_BAD_VALUE;
    }
    return OK;
}

}  // namespace HalCamera
