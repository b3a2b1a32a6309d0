/*
 * Parses a 64-bit ELF file held in memory. It walks the section headers, takes each dynamic symbol
 * table together with the string table named by its sh_link, and collects the names of defined
 * global and weak symbols. At copies each header and symbol out of the file with a bounds check,
 * so a truncated file raises instead of reading past the end.
 */
#include "LibraryExports.h"

#include <elf.h>

#include <cstring>
#include <stdexcept>

#include "SimFolder.h"

namespace kest::test {

namespace {

template <typename T>
T At(const std::string& file, std::size_t offset)
{
    if (offset + sizeof(T) > file.size())
        throw std::runtime_error("truncated ELF file");
    T value;
    std::memcpy(&value, file.data() + offset, sizeof(T));
    return value;
}

Elf64_Shdr Section(const std::string& file, const Elf64_Ehdr& header, std::size_t index)
{
    return At<Elf64_Shdr>(file, header.e_shoff + index * header.e_shentsize);
}

// A symbol with SHN_UNDEF is an import, not an export, and a local symbol is not visible outside
// the library.
bool IsExport(const Elf64_Sym& symbol)
{
    unsigned char binding = ELF64_ST_BIND(symbol.st_info);
    return symbol.st_shndx != SHN_UNDEF && (binding == STB_GLOBAL || binding == STB_WEAK);
}

}  // namespace

std::set<std::string> ExportedNames(const std::string& path)
{
    std::string file = ReadFile(path);
    auto header = At<Elf64_Ehdr>(file, 0);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
        throw std::runtime_error(path + " is no 64-bit ELF file");
    std::set<std::string> names;
    for (std::size_t index = 0; index < header.e_shnum; ++index) {
        Elf64_Shdr symbols = Section(file, header, index);
        if (symbols.sh_type != SHT_DYNSYM)
            continue;
        Elf64_Shdr strings = Section(file, header, symbols.sh_link);
        // Only whole entries are read, so a trailing partial entry is ignored.
        for (std::size_t offset = 0; offset + sizeof(Elf64_Sym) <= symbols.sh_size; offset += sizeof(Elf64_Sym)) {
            auto symbol = At<Elf64_Sym>(file, symbols.sh_offset + offset);
            if (IsExport(symbol))
                names.insert(file.c_str() + strings.sh_offset + symbol.st_name);
        }
    }
    return names;
}

}  // namespace kest::test
