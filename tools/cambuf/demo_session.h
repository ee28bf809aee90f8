// A short camera session through the library's front door: preview and RAW
// buffers, an import, a packed description, a clone and splits, device and
// physical addresses, cache maintenance, a forgotten clean caught on a
// non-coherent device, blackening, a serialised frame,
// frames carved out of a memory pool, a graphics handle, NPU addresses, the
// secure memory type, and failures caused on purpose. Every step prints what
// it checked.
#ifndef CAMBUF_TOOL_DEMO_SESSION_H
#define CAMBUF_TOOL_DEMO_SESSION_H

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "demo_log.h"
#include "demo_options.h"
#include "devsim/simulator.h"
#include "icamera_buffer.h"

namespace Cambuf {

struct SessionResult {
    int checks = 0;
    int failures = 0;
    int buffersMade = 0;
    uint64_t peakMonitorBytes = 0;
    std::string framePath;
    std::string picturePath;  // the frame as a PNG, beside it
};

class DemoSession {
public:
    DemoSession(const DemoOptions& options, DevSim::Simulator& simulator, DemoLog& log, FILE* out);
    ~DemoSession();
    DemoSession(const DemoSession&) = delete;
    DemoSession& operator=(const DemoSession&) = delete;

    // Every step; the buffers are still held afterwards.
    void Run();
    // The monitor's dump of what is held now.
    void PrintMonitorDump();
    // Drops every buffer, each before the buffers whose descriptor it uses.
    void ReleaseAll();
    const SessionResult& Result() const { return m_result; }

private:
    using BufferRef = std::shared_ptr<HalCamera::ICameraBuffer>;

    void AllocatePreviews();
    void AllocateRaw();
    void ImportPackCloneSplit();
    void MapAddresses();
    void MaintainCaches();
    void CatchAForgottenClean();
    void BlackenAndCheck();
    void SerializeFrame();
    void ShowGraphicsHandle();
    void MapForNpu();
    void ShowSecureMemory();
    void CarveFramesFromAPool();
    void FailOnPurpose();

    BufferRef Alloc(uint32_t width, uint32_t height, uint32_t format, uint64_t usage, const std::string& name);
    void PrintBuffer(const BufferRef& buffer);
    std::string HeapOf(const BufferRef& buffer) const;
    bool Check(bool ok, const std::string& what);
    // A refusal the demo asks for: the call must fail and the library must log line.
    void ExpectRefusal(const std::string& what, const char* line, bool (*attempt)(DemoSession&));
    void NoteMonitorBytes();
    void Section(const char* title);

    const DemoOptions& m_options;
    DevSim::Simulator& m_simulator;
    DemoLog& m_log;
    FILE* m_out;
    SessionResult m_result;
    int m_section = 0;
    size_t m_reasonMark = 0;  // the log's length at the last check

    std::vector<BufferRef> m_previews;
    BufferRef m_raw;
    BufferRef m_contiguous;
    BufferRef m_imported;
    BufferRef m_packed;
    BufferRef m_clone;
    BufferRef m_luma;
    BufferRef m_chroma;
    BufferRef m_thumbnail;
};

}  // namespace Cambuf

#endif
