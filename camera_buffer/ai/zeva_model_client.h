// The thin wrapper over the AI client library's dedicated-model entry points.
// The object is itself the listener record the library calls back through,
// so it must live for as long as the library may call it.
#ifndef CAMERA_BUFFER_AI_ZEVA_MODEL_CLIENT_H
#define CAMERA_BUFFER_AI_ZEVA_MODEL_CLIENT_H

#include <cstdint>
#include <optional>

#include "ai/ai_client_dll_parser.h"
#include "ai/zeva_records.h"
#include "camera_buffer_status.h"

namespace HalCamera {

class ZevaModelClient {
public:
    using EventCallback = void (*)(void* userData, int32_t event);

    ZevaModelClient();

    // Loads the library and creates a model manager that reports to callback;
    // nullptr when either fails.
    ZEVA_DedicatedModelManager* CreateZEVAModel(void* userData, EventCallback callback);
    // 0 when the library destroyed the manager; otherwise it may still call
    // this listener.
    int32_t DestroyZEVAModel(ZEVA_DedicatedModelManager* manager);
    int32_t InitAIMemoryMap(ZEVA_DedicatedModelManager* manager, ZEVA_DedicatedModelWorkspace& workspace);
    int32_t DeinitAIMemoryMap(ZEVA_DedicatedModelManager* manager, ZEVA_DedicatedModelWorkspace& workspace);

    // The one way into the int-returning entry points: 0, or ERR_BAD_VALUE
    // when there is no manager, no library, no such entry point or a negative answer.
    template <typename Fn, typename... Args>
    int32_t CallWithCheck(const char* name, ZEVA_DedicatedModelManager* manager, Args... args) const
    {
        if (!CanCall(manager)) {
            return ERR_BAD_VALUE;
        }
        return CheckedResult(name, AiClientDllParser::Instance()->CallFunc<Fn>(name, manager, args...));
    }

private:
    bool CanCall(ZEVA_DedicatedModelManager* manager) const;
    int32_t CheckedResult(const char* name, std::optional<int> result) const;

    ZEVA_DedicatedModelManagerListener m_listener;  // first: the object is the record
};

}  // namespace HalCamera

#endif
