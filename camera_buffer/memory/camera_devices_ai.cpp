// The AI client of the camera devices: one model manager per process, created
// on first need, retired when the AI service dies and created again after.
#include <mutex>

#include "ai/zeva_model_client.h"
#include "ai/zeva_workspace.h"
#include "camera_buffer_status.h"
#include "log/hal_log.h"
#include "log/time_perf.h"
#include "memory/camera_devices.h"

HAL_LOG_TAG("CameraBuffer-Mmu");

namespace HalCamera {
namespace {
constexpr uint64_t AI_CALL_REPORT_MS = 2;
}  // namespace

int32_t CameraDevices::InitZevaClient()
{
    std::lock_guard<FfrtMutex> lock(m_aiMutex);
    return CreateModelLocked();
}

int32_t CameraDevices::CreateModelLocked()
{
    RetireDeadModelLocked();
    if (m_dmClient == nullptr) {
        m_dmClient = std::shared_ptr<ZevaModelClient>(new (std::nothrow) ZevaModelClient());
    }
    CAM_CHECK_RETURN_RET("InitZevaClient<133>", m_dmClient == nullptr, ERR_BAD_VALUE);
    if (m_dmMgr != nullptr) {
        return OK;
    }
    uint64_t deaths = m_deathsReported.load(std::memory_order_acquire);
    m_dmMgr = m_dmClient->CreateZEVAModel(this, &CameraDevices::OnEventFromZEVA);
    CAM_CHECK_RETURN_RET("InitZevaClient<137>", m_dmMgr == nullptr, ERR_BAD_VALUE);
    m_deathsHandled = deaths;
    m_dmGeneration = ++m_modelsCreated;
    return OK;
}

void CameraDevices::OnEventFromZEVA(void* userData, int32_t event)
{
    (void)userData;  // always this process's CameraDevices
    if (event != ZEVA_EVENT_SERVICE_DIED) {
        return;
    }
    CAM_LOGE("OnEventFromZEVA<146>: AI service Binder die!");
    CameraDevices::Instance()->m_deathsReported.fetch_add(1, std::memory_order_acq_rel);
}

void CameraDevices::RetireDeadModelLocked()
{
    if (m_dmMgr != nullptr && m_deathsReported.load(std::memory_order_acquire) != m_deathsHandled) {
        DestroyModelLocked(true);
    }
}

void CameraDevices::DestroyModelLocked(bool serviceDied)
{
    RetryUndestroyedLocked();
    if (m_dmMgr != nullptr && m_dmClient != nullptr && m_dmClient->DestroyZEVAModel(m_dmMgr) != OK) {
        m_undestroyed.push_back(UndestroyedModel{m_dmClient, m_dmMgr, m_dmGeneration, serviceDied});
    }
    m_dmMgr = nullptr;
    m_dmClient.reset();
    m_dmGeneration = 0;
}

void CameraDevices::RetryUndestroyedLocked()
{
    for (auto it = m_undestroyed.begin(); it != m_undestroyed.end();) {
        it = (it->client->DestroyZEVAModel(it->manager) == OK) ? m_undestroyed.erase(it) : it + 1;
    }
}

std::pair<ZevaModelClient*, ZEVA_DedicatedModelManager*> CameraDevices::ManagerOfLocked(uint64_t generation) const
{
    if (generation == 0) {
        return {nullptr, nullptr};
    }
    if (generation == m_dmGeneration) {
        return {m_dmClient.get(), m_dmMgr};
    }
    for (const UndestroyedModel& kept : m_undestroyed) {
        if (kept.generation == generation && !kept.serviceDied) {
            return {kept.client.get(), kept.manager};
        }
    }
    return {nullptr, nullptr};
}

void CameraDevices::DestroyZEVAModel()
{
    std::lock_guard<FfrtMutex> lock(m_aiMutex);
    DestroyModelLocked();
}

int32_t CameraDevices::InitAIMemoryMap(const std::shared_ptr<ZevaWorkSpace>& workspace)
{
    TimePerf perf("InitAIMemoryMap", AI_CALL_REPORT_MS);
    std::lock_guard<FfrtMutex> lock(m_aiMutex);
    CAM_CHECK_RETURN_RET("InitAIMemoryMap<165>", workspace == nullptr, ERR_BAD_VALUE);
    if (CreateModelLocked() != OK) {
        CAM_LOGE("InitAIMemoryMap<166>: %{public}s is true, return %{public}s!", "InitZevaClient() != OK",
                 "ERR_BAD_VALUE");
        return ERR_BAD_VALUE;
    }
    if (m_dmClient->InitAIMemoryMap(m_dmMgr, workspace->record) != OK) {
        return ERR_BAD_VALUE;
    }
    workspace->managerGeneration = m_dmGeneration;
    return OK;
}

void CameraDevices::DeinitAIMemoryMap(const std::shared_ptr<ZevaWorkSpace>& workspace)
{
    TimePerf perf("DeinitAIMemoryMap", AI_CALL_REPORT_MS);
    std::lock_guard<FfrtMutex> lock(m_aiMutex);
    CAM_CHECK_RETURN("DeinitAIMemoryMap<177>", workspace == nullptr);
    RetireDeadModelLocked();
    auto [client, manager] = ManagerOfLocked(workspace->managerGeneration);
    if (manager == nullptr) {
        // Mapped by a manager that is gone with its mappings: nothing to send.
        CAM_LOGI("DeinitAIMemoryMap<180>: workspace of model manager %{public}lu, now %{public}lu: not sent",
                 static_cast<unsigned long>(workspace->managerGeneration), static_cast<unsigned long>(m_dmGeneration));
    } else if (client->DeinitAIMemoryMap(manager, workspace->record) != OK) {
        CAM_LOGE("DeinitAIMemoryMap<182>: ZEVA_DMM_deInitBuffer fail!");
    }
    workspace->record.npu_core_addr = 0;
    workspace->record.npu_arch_addr = 0;
    workspace->managerGeneration = 0;
}

}  // namespace HalCamera
