// The camera devices of the camera buffer driver: every device node is opened
// once per process and its descriptor handed out by camera device type. It
// also owns the AI client's model manager, through which buffers are mapped
// for the NPU. The exported CameraMmu speaks for this one instance.
#ifndef CAMERA_BUFFER_MEMORY_CAMERA_DEVICES_H
#define CAMERA_BUFFER_MEMORY_CAMERA_DEVICES_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "log/ffrt_mutex.h"

struct ZEVA_DedicatedModelManager;

namespace HalCamera {

class ZevaModelClient;
class ZevaWorkSpace;

class CameraDevices {
public:
    static CameraDevices* Instance();

    // -1 when the type's node did not open or the type has no device.
    int32_t GetCameraDevFd(uint32_t devType) const;
    // 0 when the type is in the device table and its device has an entry;
    // says nothing about whether the descriptor is usable.
    int32_t CheckMapIsValid(uint32_t devType) const;

    // --- the AI client; every member below takes the AI mutex ---------------
    // Makes sure the AI client and its model manager exist: 0 or ERR_BAD_VALUE.
    int32_t InitZevaClient();
    // Fills the workspace's NPU addresses through the model manager; 0 or ERR_BAD_VALUE.
    int32_t InitAIMemoryMap(const std::shared_ptr<ZevaWorkSpace>& workspace);
    // Gives the mapping back to the manager that made it; a workspace of a
    // manager that is gone only loses its addresses.
    void DeinitAIMemoryMap(const std::shared_ptr<ZevaWorkSpace>& workspace);
    void DestroyZEVAModel();
    // The listener callback. It may run inside a call into the library, so it
    // only notes the AI service's death; the next call here retires the manager.
    static void OnEventFromZEVA(void* userData, int32_t event);

    CameraDevices(const CameraDevices&) = delete;
    CameraDevices& operator=(const CameraDevices&) = delete;

private:
    CameraDevices();
    ~CameraDevices();

    void InitMmuDevice();
    // The AI mutex is held by the callers of these.
    int32_t CreateModelLocked();
    void RetireDeadModelLocked();
    // A manager retired because its service died holds no mapping any more.
    void DestroyModelLocked(bool serviceDied = false);
    void RetryUndestroyedLocked();
    // The live manager of that generation, with its client; a null manager when none.
    std::pair<ZevaModelClient*, ZEVA_DedicatedModelManager*> ManagerOfLocked(uint64_t generation) const;

    std::unordered_map<uint32_t, int32_t> m_devFds;  // device index -> descriptor

    FfrtMutex m_aiMutex;
    ZEVA_DedicatedModelManager* m_dmMgr = nullptr;
    std::shared_ptr<ZevaModelClient> m_dmClient;
    uint64_t m_dmGeneration = 0;   // of m_dmMgr; 0 while there is none
    uint64_t m_modelsCreated = 0;  // the source of generations
    uint64_t m_deathsHandled = 0;  // service deaths seen when m_dmMgr was created
    std::atomic<uint64_t> m_deathsReported{0};
    // Managers the library refused to destroy, with the client whose listener
    // it may still call; destroying them is tried again with every destroy.
    // Until then a manager of a living service still holds its buffers' mappings.
    struct UndestroyedModel {
        std::shared_ptr<ZevaModelClient> client;
        ZEVA_DedicatedModelManager* manager;
        uint64_t generation;
        bool serviceDied;
    };
    std::vector<UndestroyedModel> m_undestroyed;
};

}  // namespace HalCamera

#endif
