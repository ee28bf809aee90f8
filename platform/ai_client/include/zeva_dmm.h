// The dedicated-model interface of the AI client library: a model manager
// per client, reporting events through the client's listener, and buffers
// mapped for the NPU through a workspace record.
#ifndef PLATFORM_AI_CLIENT_ZEVA_DMM_H
#define PLATFORM_AI_CLIENT_ZEVA_DMM_H

#include <cstdint>

namespace ZevaDmm {

struct Listener {
    void (*on_event)(void* user_data, int32_t event);  // event 0: the AI service died
    void* user_data;
};

struct Workspace {
    uint32_t buffer_count;  // 1
    uint32_t reserved0;
    uint32_t map_type;  // 2, 4, 8 or 16
    int32_t fd;
    uint32_t size;
    uint32_t reserved1;
    uint64_t npu_core_addr;  // filled by InitBuffer; may stay 0
    uint32_t npu_arch_addr;  // filled by InitBuffer; 0 is a failure
    uint8_t reserved2[996];
};
static_assert(sizeof(Workspace) == 1032, "the workspace record");

}  // namespace ZevaDmm

extern "C" {
struct ZEVA_DedicatedModelManager;

// The listener must stay valid until ZEVA_DMM_Destroy succeeds.
ZEVA_DedicatedModelManager* ZEVA_DMM_Create(ZevaDmm::Listener* listener);
int ZEVA_DMM_Destroy(ZEVA_DedicatedModelManager* manager);
int ZEVA_DMM_InitBuffer(ZEVA_DedicatedModelManager* manager, ZevaDmm::Workspace* workspace);
int ZEVA_DMM_DeinitBuffer(ZEVA_DedicatedModelManager* manager, ZevaDmm::Workspace* workspace);
}

#endif
