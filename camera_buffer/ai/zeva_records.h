// The records the AI client library's dedicated-model entry points take. The
// layouts are the library's ABI; the asserts pin every offset it reads.
#ifndef CAMERA_BUFFER_AI_ZEVA_RECORDS_H
#define CAMERA_BUFFER_AI_ZEVA_RECORDS_H

#include <cstddef>
#include <cstdint>
#include <type_traits>

extern "C" {

struct ZEVA_DedicatedModelManager;  // the library's own

struct ZEVA_DedicatedModelManagerListener {
    void (*on_event)(void* user_data, int32_t event);
    void* user_data;
};

struct ZEVA_DedicatedModelWorkspace {
    uint32_t buffer_count;
    uint32_t reserved0;
    uint32_t map_type;
    int32_t fd;
    uint32_t size;
    uint32_t reserved1;
    uint64_t npu_core_addr;  // 0 when the library gives none
    uint32_t npu_arch_addr;  // 0 means the mapping failed
    uint8_t reserved2[996];
};

typedef ZEVA_DedicatedModelManager* ZEVA_DMM_CreateFn(ZEVA_DedicatedModelManagerListener* listener);
typedef int ZEVA_DMM_DestroyFn(ZEVA_DedicatedModelManager* manager);
typedef int ZEVA_DMM_BufferFn(ZEVA_DedicatedModelManager* manager, ZEVA_DedicatedModelWorkspace* workspace);

}  // extern "C"

namespace HalCamera {

// Event number of the listener: the AI service died.
constexpr int32_t ZEVA_EVENT_SERVICE_DIED = 0;

// map_type values.
constexpr uint32_t ZEVA_MAP_TYPE_DEFAULT = 2;
constexpr uint32_t ZEVA_MAP_TYPE_MULTI_FRAME = 4;
constexpr uint32_t ZEVA_MAP_TYPE_HTS = 8;
constexpr uint32_t ZEVA_MAP_TYPE_MODEL_FRAME = 16;

static_assert(std::is_standard_layout_v<ZEVA_DedicatedModelManagerListener> &&
                  sizeof(ZEVA_DedicatedModelManagerListener) == 16 &&
                  offsetof(ZEVA_DedicatedModelManagerListener, on_event) == 0 &&
                  offsetof(ZEVA_DedicatedModelManagerListener, user_data) == 8,
              "listener: callback at 0, user data at 8");
static_assert(sizeof(ZEVA_DedicatedModelWorkspace) == 1032 &&
                  offsetof(ZEVA_DedicatedModelWorkspace, buffer_count) == 0 &&
                  offsetof(ZEVA_DedicatedModelWorkspace, map_type) == 8 &&
                  offsetof(ZEVA_DedicatedModelWorkspace, fd) == 12 &&
                  offsetof(ZEVA_DedicatedModelWorkspace, size) == 16 &&
                  offsetof(ZEVA_DedicatedModelWorkspace, npu_core_addr) == 24 &&
                  offsetof(ZEVA_DedicatedModelWorkspace, npu_arch_addr) == 32,
              "workspace: 1032 bytes, count 0, map type 8, fd 12, size 16, core address 24, arch address 32");

}  // namespace HalCamera

#endif
