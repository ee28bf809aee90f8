// Names of functions the dynamic symbol table does not carry (a library
// built with hidden visibility), read from the object file's own symbol
// table, as the platform's unwinder does.
#ifndef PLATFORM_BACKTRACE_ELF_SYMBOLS_H
#define PLATFORM_BACKTRACE_ELF_SYMBOLS_H

#include <cstdint>
#include <string>

namespace OHOS {
namespace HiviewDFX {

struct ElfSymbol {
    std::string name;  // mangled; empty when none covers the address
    uint64_t offset = 0;
};

// The function of the object file at path that covers the load-relative address.
ElfSymbol FindElfSymbol(const char* path, uint64_t relative);

}  // namespace HiviewDFX
}  // namespace OHOS

#endif
