/*
 * Finds the function covering an address by reading the object file's section headers.
 * FindElfSymbol maps the file read-only, checks the ELF header, locates the symbol table and its
 * linked string table, and lets Search scan the entries. Offsets taken from the file are read
 * through MappedFile's bounds checks, so a truncated file gives an empty result. The mapping lasts
 * only for the call, which is why the name is copied into a std::string.
 */
#include "elf_symbols.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace OHOS {
namespace HiviewDFX {
namespace {

class MappedFile {
public:
    explicit MappedFile(const char* path)
    {
        int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return;
        }
        struct stat st {};
        if (fstat(fd, &st) == 0 && st.st_size > 0) {
            void* data = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (data != MAP_FAILED) {
                m_data = static_cast<const uint8_t*>(data);
                m_size = static_cast<size_t>(st.st_size);
            }
        }
        // The mapping outlives the descriptor, so it can be closed on success and failure alike.
        close(fd);
    }
    ~MappedFile()
    {
        if (m_data != nullptr) {
            munmap(const_cast<uint8_t*>(m_data), m_size);
        }
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // A whole record of type T at offset, or nullptr.
    template <typename T>
    const T* At(uint64_t offset, uint64_t count = 1) const
    {
        // Dividing the remaining bytes avoids overflow in count * sizeof(T). With 100 bytes
        // mapped, offset 40 and a 24-byte T, 60 / 24 allows two records and refuses three.
        if (m_data == nullptr || offset > m_size || count > (m_size - offset) / sizeof(T)) {
            return nullptr;
        }
        return reinterpret_cast<const T*>(m_data + offset);
    }
    // The terminator must lie before tableEnd, or reading the name could run past the table.
    const char* StringAt(uint64_t offset, uint64_t tableEnd) const
    {
        if (m_data == nullptr || tableEnd > m_size || offset >= tableEnd ||
            memchr(m_data + offset, '\0', tableEnd - offset) == nullptr) {
            return nullptr;
        }
        return reinterpret_cast<const char*>(m_data + offset);
    }

private:
    const uint8_t* m_data = nullptr;
    size_t m_size = 0;
};

// Shared objects link at address 0 and executables here are position
// independent, so a symbol's value is its load-relative address.
ElfSymbol Search(const MappedFile& file, const Elf64_Shdr& symtab, const Elf64_Shdr& strtab, uint64_t relative)
{
    ElfSymbol found;
    const auto* symbols = file.At<Elf64_Sym>(symtab.sh_offset, symtab.sh_size / sizeof(Elf64_Sym));
    if (symbols == nullptr) {
        return found;
    }
    for (uint64_t i = 0; i < symtab.sh_size / sizeof(Elf64_Sym); ++i) {
        const Elf64_Sym& sym = symbols[i];
        // The range is half open: a function at 0x1000 of size 0x40 covers 0x1000 to 0x103f, and
        // 0x1010 gives offset 0x10. Testing st_value first keeps the unsigned subtraction from
        // wrapping. Symbols of size 0 never match.
        if (ELF64_ST_TYPE(sym.st_info) != STT_FUNC || sym.st_value > relative ||
            relative - sym.st_value >= sym.st_size) {
            continue;
        }
        const char* name = file.StringAt(strtab.sh_offset + sym.st_name, strtab.sh_offset + strtab.sh_size);
        if (name != nullptr) {
            found.name = name;
            found.offset = relative - sym.st_value;
        }
        break;
    }
    return found;
}

}  // namespace

ElfSymbol FindElfSymbol(const char* path, uint64_t relative)
{
    MappedFile file(path);
    const auto* header = file.At<Elf64_Ehdr>(0);
    // The section table is indexed as an array of Elf64_Shdr, so the entry size in the file must
    // equal the struct's.
    if (header == nullptr || memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 || header->e_ident[EI_CLASS] != ELFCLASS64 ||
        header->e_shentsize != sizeof(Elf64_Shdr)) {
        return {};
    }
    const auto* sections = file.At<Elf64_Shdr>(header->e_shoff, header->e_shnum);
    if (sections == nullptr) {
        return {};
    }
    for (uint16_t i = 0; i < header->e_shnum; ++i) {
        // For a symbol table, sh_link is the section index of its string table.
        if (sections[i].sh_type == SHT_SYMTAB && sections[i].sh_link < header->e_shnum) {
            return Search(file, sections[i], sections[sections[i].sh_link], relative);
        }
    }
    return {};
}

}  // namespace HiviewDFX
}  // namespace OHOS
