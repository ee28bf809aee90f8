// Takes the address of every member the shared library exports, spelled
// through the public headers only. Linked against the shared library, a
// member whose definition drifted from its public declaration is a missing
// symbol at link time; check_abi_members.sh compares what this program takes
// with what the library exports.
#include "ashmem_attr_operator.h"
#include "cam_image_util.h"
#include "camera_buffer_cache_line_hooks.h"
#include "camera_buffer_fourcc.h"
#include "camera_buffer_layout.h"
#include "camera_buffer_library_version.h"
#include "camera_buffer_log_api.h"
#include "camera_buffer_monitor.h"
#include "camera_buffer_monitor_api.h"
#include "camera_buffer_operator.h"
#include "camera_buffer_security_operator.h"
#include "camera_buffer_status.h"
#include "camera_buffer_syscall_hooks.h"
#include "camera_cache.h"
#include "camera_handle_adapter.h"
#include "camera_mmu.h"

namespace {

using namespace HalCamera;

// Keeps each address in memory the optimiser cannot see through, so that
// every reference reaches the link.
template <typename Member>
void Keep(const Member& member)
{
    // The template is empty, so no instruction is emitted. The operand passes the address of
    // Take's parameter, and the memory clobber makes the compiler assume that the asm reads what
    // is stored there. The member's address must therefore really be loaded and stored, which
    // leaves a symbol reference for the linker.
    asm volatile("" : : "r"(&member) : "memory");
}

// Arguments are taken by value, so a function name decays to a pointer and each pointer gets a
// parameter of its own in memory. The fold then passes them to Keep one by one. The types are
// deduced, so the name of an overloaded function needs a cast first.
template <typename... Members>
void Take(Members... members)
{
    (Keep(members), ...);
}

using FromPool = std::shared_ptr<ICameraBuffer> (*)(uint32_t, uint32_t, std::string);
using FromPoolWith = std::shared_ptr<ICameraBuffer> (*)(uint32_t, BufferParam, std::string);

}  // namespace

// No member is called here; the check is over once the program has linked. A newly exported member
// needs an entry in one of these lists, since the script compares them with the library's exports.
int main()
{
    // AllocCamBufferFromMemPool has two overloads, and deduction cannot choose between them. The
    // casts pick one each, by the second parameter: uint32_t or BufferParam. If either signature
    // changes, its cast stops compiling.
    Take(&CameraBufferOperator::AllocCamBuffer, &CameraBufferOperator::AllocCamBufferByFd,
         static_cast<FromPool>(&CameraBufferOperator::AllocCamBufferFromMemPool),
         static_cast<FromPoolWith>(&CameraBufferOperator::AllocCamBufferFromMemPool),
         &CameraBufferOperator::PackCamBuffer, &CameraBufferOperator::CloneCamBuffer,
         &CameraBufferOperator::SplitCamBuffer, &CameraBufferOperator::SplitCamBufferEx,
         &CameraBufferOperator::CalcImageSize, &CameraBufferOperator::CalcImageStride,
         &CameraBufferOperator::CreateMemoryPool, &CameraBufferOperator::DestroyMemoryPool,
         &CameraBufferOperator::AddMonitorIspAllocMem, &CameraBufferOperator::DelMonitorIspAllocMem,
         &CameraBufferOperator::SetShareMemoryModuleAdapterCb);
    // Instance is only named here, not called, so the list needs no monitor object.
    Take(&CameraBufferMonitor::Instance, &CameraBufferMonitor::AddMonitorGrallocHandle,
         &CameraBufferMonitor::DelMonitorGrallocHandle, &CameraBufferMonitor::GetTotalAllocSize,
         &CameraBufferMonitor::DumpMonitorLog, &CameraBufferMonitor::DumpMonitorSimplifyLog,
         &CameraBufferMonitor::StartMemoryRecord, &CameraBufferMonitor::StopMemoryRecord,
         &CameraBufferMonitor::GetMemoryRecord);
    Take(&CameraBufferMonitorApi::DumpMemPoolLog, &CameraBufferMonitorApi::DumpMonitorLog,
         &CameraBufferMonitorApi::DumpMonitorSimplifyLog, &CameraBufferMonitorApi::GetLiveRecords,
         &CameraBufferMonitorApi::GetTotalAllocSize);
    Take(&CameraBufferSecurityOperator::Instance, &CameraBufferSecurityOperator::OpenSecTa,
         &CameraBufferSecurityOperator::CloseSecTa, &CameraBufferSecurityOperator::NotifySecTa,
         &CameraBufferSecurityOperator::GetSecMemType, &CameraBufferSecurityOperator::SetSecBootInfo,
         &CameraBufferSecurityOperator::ReleaseSecBootInfo);
    Take(&AshmemAttrOperator::IsQuzoContent, &AshmemAttrOperator::SetFbcType, &AshmemAttrOperator::SetRangeAspect,
         &AshmemAttrOperator::UpdateAshmemAttr);
    Take(&CameraMmu::Instance, &CameraMmu::DestroyZEVAModel, &CameraCache::GetSysCacheAvailableSize,
         &CamImageUtil::ConvertFormat, &CameraHandleAdapter::ConvertHandleFromHalBuffer);
    Take(&CameraBufferStatusName, &Os::InstallSyscallHooks, &CacheLine::InstallOps, &CacheLine::UserSpaceOps);
    Take(&CameraBufferLayout::Calc, &CameraBufferLayout::CalculatorName, &CameraBufferLayout::ConfigurationPath,
         &CameraBufferVersion);
    Take(&FormatFourccTable, &FindFormatFourccs, &CalcFormatPlanes, &V4l2PixelFormat, &V4l2MplanePixelFormat,
         &DrmFourcc);
    Take(&CamLogPrintFile, &gHalLogLevel);
    // There is no run-time result to report: a missing symbol has already stopped the build.
    return 0;
}
