/*
 * Lists the names exported by a PE file held in memory. It checks the DOS and NT signatures, then
 * reads the export data directory from the 32- or 64-bit optional header. Relative virtual
 * addresses are turned into file offsets through the section table, and each name is read from the
 * export name table. A file with no export directory yields an empty set.
 */
#include "LibraryExports.h"

#include <windows.h>

#include <cstring>
#include <stdexcept>

#include "SimFolder.h"
#include "driver/Utf8Path.h"

namespace kest::test {

namespace {

template <typename T>
T At(const std::string& file, std::size_t offset)
{
    // Testing the offset first and subtracting afterwards keeps offset + sizeof(T) from wrapping
    // around for a huge offset.
    if (offset > file.size() || sizeof(T) > file.size() - offset)
        throw std::runtime_error("truncated PE file");
    T value;
    std::memcpy(&value, file.data() + offset, sizeof(T));
    return value;
}

// Where an address of the loaded image (a relative virtual address) lies in the file.
std::size_t FileOffset(const std::string& file, std::size_t sectionTable, unsigned sections, DWORD rva)
{
    for (unsigned i = 0; i < sections; ++i) {
        auto section = At<IMAGE_SECTION_HEADER>(file, sectionTable + i * sizeof(IMAGE_SECTION_HEADER));
        // The larger of the two sizes decides the range. For example, VirtualAddress 0x2000 with
        // extent 0x800 takes addresses 0x2000 to 0x27FF.
        DWORD extent = std::max<DWORD>(section.Misc.VirtualSize, section.SizeOfRawData);
        if (rva >= section.VirtualAddress && rva - section.VirtualAddress < extent)
            return rva - section.VirtualAddress + section.PointerToRawData;
    }
    throw std::runtime_error("address outside every section");
}

}  // namespace

std::set<std::string> ExportedNames(const std::string& path)
{
    const std::string file = ReadFile(PathFromUtf8(path));
    auto dos = At<IMAGE_DOS_HEADER>(file, 0);
    if (dos.e_magic != IMAGE_DOS_SIGNATURE || At<DWORD>(file, dos.e_lfanew) != IMAGE_NT_SIGNATURE)
        throw std::runtime_error(path + " is no PE file");
    // The NT headers are a signature DWORD, then the file header, then the optional header. The
    // section table follows SizeOfOptionalHeader bytes later.
    const std::size_t header = dos.e_lfanew + sizeof(DWORD);
    auto coff = At<IMAGE_FILE_HEADER>(file, header);
    const std::size_t optional = header + sizeof(IMAGE_FILE_HEADER);
    const std::size_t sectionTable = optional + coff.SizeOfOptionalHeader;

    IMAGE_DATA_DIRECTORY exports{};
    // The optional header's first WORD picks the 32- or 64-bit layout. The two layouts place
    // DataDirectory at different offsets.
    switch (At<WORD>(file, optional)) {
    case IMAGE_NT_OPTIONAL_HDR32_MAGIC:
        exports = At<IMAGE_OPTIONAL_HEADER32>(file, optional).DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
        break;
    case IMAGE_NT_OPTIONAL_HDR64_MAGIC:
        exports = At<IMAGE_OPTIONAL_HEADER64>(file, optional).DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
        break;
    default:
        throw std::runtime_error(path + " has an unknown optional header");
    }
    std::set<std::string> names;
    if (exports.VirtualAddress == 0)
        return names;
    auto directory = At<IMAGE_EXPORT_DIRECTORY>(
        file, FileOffset(file, sectionTable, coff.NumberOfSections, exports.VirtualAddress));
    const std::size_t nameTable = FileOffset(file, sectionTable, coff.NumberOfSections, directory.AddressOfNames);
    // The name table holds only named exports, so exports by ordinal alone are not in the set.
    for (DWORD i = 0; i < directory.NumberOfNames; ++i) {
        DWORD nameRva = At<DWORD>(file, nameTable + i * sizeof(DWORD));
        std::size_t start = FileOffset(file, sectionTable, coff.NumberOfSections, nameRva);
        // A name runs to the first NUL, and substr keeps it without the terminator.
        std::size_t end = file.find('\0', start);
        if (end == std::string::npos)
            throw std::runtime_error("unterminated export name");
        names.insert(file.substr(start, end - start));
    }
    return names;
}

}  // namespace kest::test
