// The session's steps beyond the camera pipeline: a buffer handed to the
// graphics side as a handle, a buffer mapped for the NPU through the AI
// client library, and the platform's secure memory.
#include <cinttypes>
#include <string>

#include "ai_client_host.h"
#include "buffer_handle.h"
#include "camera_buffer_device.h"
#include "camera_buffer_operator.h"
#include "camera_buffer_security_operator.h"
#include "camera_handle_adapter.h"
#include "demo_session.h"

namespace Cambuf {
namespace {

using HalCamera::CameraBufferOperator;

constexpr uint32_t FORMAT_NV21 = 269;
constexpr uint64_t USAGE_CPU_READ = 1ULL << 0;
constexpr uint64_t USAGE_AI_MAP = 1ULL << 42;
constexpr uint32_t DEFAULT_DEVICE = HalCamera::CAMERA_DEVICE_DEFAULT;
constexpr uint32_t NPU_CORE = HalCamera::CAMERA_DEVICE_NPU_CORE;
constexpr uint32_t NPU_ARCH = HalCamera::CAMERA_DEVICE_NPU_ARCH;
// Private words of the handle record after its attribute descriptor, by index.
constexpr size_t DEVICE_ADDRESS_WORD = (124 - 56) / 4;
// Bytes 124 and 128 less 56, in four-byte words: 68 / 4 = 17 and 72 / 4 = 18, so the two values
// are neighbours in reserve.
constexpr size_t IOVA_SIZE_WORD = (128 - 56) / 4;

// The '#' flag adds 0x, except that zero prints as plain 0. The longest result is 0x, 16 digits
// and the terminator, 19 characters, which fits the 24. Returning a string gives each call its own
// storage, so several results can go into one fprintf.
std::string Hex(uint64_t value)
{
    char text[24] = {};
    std::snprintf(text, sizeof(text), "%#" PRIx64, value);
    return text;
}

}  // namespace

// Needs at least one buffer in m_previews, so the previews must be allocated earlier in the
// session. A failed conversion ends the step, because everything after it reads through the
// handle.
void DemoSession::ShowGraphicsHandle()
{
    Section("A graphics handle: the same memory for the composer, GPU and codecs");
    const BufferRef& preview = m_previews[0];
    BufferHandle* handle = HalCamera::CameraHandleAdapter::ConvertHandleFromHalBuffer(preview, "demo-display");
    if (!Check(handle != nullptr, preview->GetRequestorName() + " converted to a handle")) {
        return;
    }
    // The address word is cast to uint32_t before Hex widens it to 64 bits. Without the cast a
    // word with its top bit set would be sign-extended: 0x80001000 would print as
    // 0xffffffff80001000.
    std::fprintf(m_out,
                 "        fd %d  %dx%d  stride %d bytes  size %d  graphics format %d  usage %s\n"
                 "        attribute fd %d  device address %s (the low 32 bits of iova(256) %s)  mapped %d bytes\n",
                 handle->fd, handle->width, handle->height, handle->stride, handle->size, handle->format,
                 Hex(handle->usage).c_str(), handle->reserve[0],
                 Hex(static_cast<uint32_t>(handle->reserve[DEVICE_ADDRESS_WORD])).c_str(),
                 Hex(preview->GetIova(DEFAULT_DEVICE, 0, false)).c_str(), handle->reserve[IOVA_SIZE_WORD]);
    Check(handle->fd == preview->GetSharedFd() && handle->size == static_cast<int32_t>(preview->GetSize()),
          "the handle names the buffer's descriptor and size");
    // Another name is passed this time, so equal pointers show that the handle belongs to the
    // buffer and not to the name.
    Check(HalCamera::CameraHandleAdapter::ConvertHandleFromHalBuffer(preview, "demo-again") == handle,
          "a second conversion returns the same handle");
}

void DemoSession::MapForNpu()
{
    Section("NPU addresses from the AI client library, loaded at run time");
    // The library has to be in place before a buffer asks for an NPU mapping, so a failed install
    // ends the step before anything is allocated.
    if (!Check(AiClientHost::Install(), "the AI client library placed at " + AiClientHost::InstalledPath())) {
        return;
    }
    BufferRef model = Alloc(640, 480, FORMAT_NV21, USAGE_CPU_READ | USAGE_AI_MAP, "ai-model-in");
    if (model == nullptr) {
        return;
    }
    // The order of the three calls counts: only this one passes true, and the check below credits
    // it with bringing the NPU addresses that the next two look up.
    uint64_t iova = model->GetIova(DEFAULT_DEVICE, 0, true);
    uint64_t core = model->GetIova(NPU_CORE, 0, false);
    uint64_t arch = model->GetIova(NPU_ARCH, 0, false);
    std::fprintf(m_out, "        iova(256) %s  NPU core %s  NPU arch %s\n", Hex(iova).c_str(), Hex(core).c_str(),
                 Hex(arch).c_str());
    Check(iova != 0 && arch != 0, "the first device address brought both NPU addresses");
    // Drops this function's reference first, so that the query below sees the state after release.
    model.reset();
    Check(AiClientHost::LiveMappings().empty(), "released: the AI client holds no mapping of it");
}

void DemoSession::ShowSecureMemory()
{
    Section("Secure memory");
    HalCamera::CameraBufferSecurityOperator& secure = HalCamera::CameraBufferSecurityOperator::Instance();
    std::fprintf(m_out, "        secure memory type %u\n", secure.GetSecMemType());
    // Both steps are judged twice, by the library's return code and by the simulator's own state.
    // A failed open does not end the step; the close is still tried and checked.
    Check(secure.OpenSecTa() == HalCamera::OK && m_simulator.IsSecTaOpen(), "the trusted application opened");
    Check(secure.CloseSecTa() == HalCamera::OK && !m_simulator.IsSecTaOpen(), "and closed");
}

}  // namespace Cambuf
