/*
 * Captures the calling thread's stack and turns it into text, one line per frame. Both exported
 * calls go through CaptureLocal, which takes raw return addresses from backtrace(), drops this
 * library's own leading frames and hands the rest to FrameLine. FrameLine asks dladdr for the
 * object and symbol, and falls back on FindElfSymbol when the dynamic table has no name. No state
 * is kept between calls.
 */
#include "dfx_backtrace.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "elf_symbols.h"

namespace OHOS {
namespace HiviewDFX {
namespace {

std::string SymbolName(const char* mangled)
{
    int status = 0;
    // Fails for names that are not mangled C++, such as plain C functions, which are then printed
    // as they are. On success the buffer comes from malloc and must be freed here.
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    if (status != 0 || demangled == nullptr) {
        return mangled;
    }
    std::string name(demangled);
    free(demangled);
    return name;
}

std::string FrameLine(size_t index, void* pc)
{
    Dl_info info{};
    std::string object = "??";
    std::string symbol;
    // Stays the absolute address when dladdr finds no object. Otherwise pc 0x7f0000012340 in an
    // object loaded at 0x7f0000000000 prints as 0x12340.
    uintptr_t relative = reinterpret_cast<uintptr_t>(pc);
    if (dladdr(pc, &info) != 0) {
        if (info.dli_fname != nullptr) {
            object = info.dli_fname;
        }
        if (info.dli_fbase != nullptr) {
            relative -= reinterpret_cast<uintptr_t>(info.dli_fbase);
        }
        if (info.dli_sname != nullptr) {
            uintptr_t offset = reinterpret_cast<uintptr_t>(pc) - reinterpret_cast<uintptr_t>(info.dli_saddr);
            symbol = " (" + SymbolName(info.dli_sname) + "+" + std::to_string(offset) + ")";
        } else if (info.dli_fname != nullptr) {
            ElfSymbol local = FindElfSymbol(info.dli_fname, relative);
            if (!local.name.empty()) {
                symbol = " (" + SymbolName(local.name.c_str()) + "+" + std::to_string(local.offset) + ")";
            }
        }
    }
    char head[64];
    snprintf(head, sizeof(head), "#%02zu pc %016" PRIxPTR " ", index, relative);
    return head + object + symbol + "\n";
}

bool InThisLibrary(void* pc)
{
    Dl_info own{};
    Dl_info frame{};
    return dladdr(reinterpret_cast<void*>(&InThisLibrary), &own) != 0 && dladdr(pc, &frame) != 0 &&
           own.dli_fbase == frame.dli_fbase;
}

// Captures from the caller of the exported function, innermost first. The
// frames of this library are dropped by address, so inlining and tail calls
// here do not shift the result.
bool CaptureLocal(std::string& out, size_t skipFrameNum, size_t maxFrameNums)
{
    // Spare slots for the frames dropped below. With skipFrameNum 1 and maxFrameNums 10 the array
    // holds 15; if two frames are our own, first becomes 3 and entries 3 to 12 print as #00 to
    // #09.
    constexpr size_t OWN_FRAMES_MAX = 4;
    std::vector<void*> frames(maxFrameNums + skipFrameNum + OWN_FRAMES_MAX);
    size_t count = static_cast<size_t>(backtrace(frames.data(), static_cast<int>(frames.size())));
    size_t first = 0;
    while (first < count && InThisLibrary(frames[first])) {
        ++first;
    }
    first += skipFrameNum;
    out.clear();
    for (size_t i = first; i < count && i - first < maxFrameNums; ++i) {
        out += FrameLine(i - first, frames[i]);
    }
    return !out.empty();
}

}  // namespace

bool GetBacktrace(std::string& out, size_t skipFrameNum, bool /* fast */, size_t maxFrameNums)
{
    return CaptureLocal(out, skipFrameNum, maxFrameNums);
}

std::string GetBacktraceStringByTid(int32_t tid, size_t skipFrameNum, bool /* fast */, size_t maxFrameNums)
{
    std::string out;
    // SYS_gettid gives the kernel's thread id, the same numbering as tid. A capture that yields
    // nothing returns an empty string here.
    if (tid == static_cast<int32_t>(syscall(SYS_gettid))) {
        CaptureLocal(out, skipFrameNum, maxFrameNums);
        return out;
    }
    return "backtrace of thread " + std::to_string(tid) + " is unavailable on this host\n";
}

}  // namespace HiviewDFX
}  // namespace OHOS
