/*
 * Supplies what the log macros need besides the message: a domain flag per tag, and a dictionary
 * record that identifies a format string by build id prefix and section offset. The prefix is
 * found on first use by locating this library among the loaded modules and reading its ELF notes,
 * then cached. The flags live in a locked registry that is consulted only for the lookup; callers
 * afterwards use the atomic directly.
 */
#include "log/hal_log.h"

#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <map>
#include <mutex>
#include <string>

// At 4, messages with gates 1 to 4 pass and verbose ones, gate 5, do not.
int32_t gHalLogLevel = 4;

// Start of this library's "_hilog_" section, provided by the linker.
extern "C" __attribute__((visibility("hidden"))) const char __start__hilog_[];

namespace HalCamera {
namespace Log {
namespace {

// A format string that keeps the section present in every build.
__attribute__((section("_hilog_"), used)) const char g_sectionAnchor[] = "";

// Walks the notes of each PT_NOTE segment in memory. The first four id bytes are joined most
// significant first, so 12 34 56 78 gives 0x12345678, matching the start of the id as printed in
// hex.
uint32_t ReadBuildIdPrefix(const dl_phdr_info& info)
{
    for (int i = 0; i < info.dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info.dlpi_phdr[i];
        if (header.p_type != PT_NOTE) {
            continue;
        }
        const char* note = reinterpret_cast<const char*>(info.dlpi_addr + header.p_vaddr);
        const char* end = note + header.p_memsz;
        while (note + sizeof(ElfW(Nhdr)) <= end) {
            const auto* nhdr = reinterpret_cast<const ElfW(Nhdr)*>(note);
            const char* name = note + sizeof(ElfW(Nhdr));
            // Name and descriptor are each padded to four bytes: a size of 5 advances by 8.
            const char* desc = name + ((nhdr->n_namesz + 3) & ~3u);
            // The name size 4 counts the terminating NUL, which memcmp therefore compares too.
            if (nhdr->n_type == NT_GNU_BUILD_ID && nhdr->n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0 &&
                nhdr->n_descsz >= 4) {
                const auto* bytes = reinterpret_cast<const unsigned char*>(desc);
                return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
                       uint32_t{bytes[3]};
            }
            note = desc + ((nhdr->n_descsz + 3) & ~3u);
        }
    }
    return 0;
}

uint32_t FindOwnBuildIdPrefix()
{
    Dl_info self{};
    if (dladdr(reinterpret_cast<const void*>(&g_sectionAnchor), &self) == 0) {
        return 0;
    }
    struct Search {
        const void* base;
        uint32_t prefix;
    } search{self.dli_fbase, 0};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* found = static_cast<Search*>(data);
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                // dlpi_addr is a load bias, not necessarily the module's start, so the base from
                // dladdr is matched against the segment that maps file offset 0. Returning 1 ends
                // the iteration.
                if (info->dlpi_phdr[i].p_type == PT_LOAD && info->dlpi_phdr[i].p_offset == 0 &&
                    reinterpret_cast<const void*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr) == found->base) {
                    found->prefix = ReadBuildIdPrefix(*info);
                    return 1;
                }
            }
            return 0;
        },
        &search);
    return search.prefix;
}

}  // namespace

std::atomic<uint8_t>& DomainFlag(const char* tag)
{
    struct Registry {
        std::mutex lock;
        std::map<std::string, std::atomic<uint8_t>, std::less<>> flags;
    };
    // Never destroyed: destructors of other statics may still log at exit.
    static Registry* const registry = new Registry;
    std::lock_guard<std::mutex> guard(registry->lock);
    // An existing flag is left as it is. Map nodes never move, so the reference stays valid after
    // the lock is released and while other tags are added.
    return registry->flags.try_emplace(tag, 0).first->second;
}

uint32_t BuildIdPrefix()
{
    static const uint32_t prefix = FindOwnBuildIdPrefix();
    return prefix;
}

HiLogDictRecord DictRecord(const char* format)
{
    // The format must lie in this library's "_hilog_" section, or the subtraction means nothing. A
    // section at 0x5000 and a format at 0x5040 give offset 0x40.
    return {BuildIdPrefix(), static_cast<uint32_t>(format - __start__hilog_)};
}

}  // namespace Log
}  // namespace HalCamera
