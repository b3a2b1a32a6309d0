// What the tools that work on finished dumps (convert, compare, merge, the viewer) share:
// the checks that a file is a dump of this programmer's geometry, where its bad sectors
// are learned from, and the output made as OUT.part and renamed once complete.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "driver/KestruneError.h"
#include "dump/DumpManifest.h"

namespace kest {

// Eight bytes of a dump as one word, at any alignment: how compare and merge walk a sector.
inline std::uint64_t LoadWord(const std::uint8_t* bytes)
{
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// Raised before anything is written when an input is missing, holds no whole number of
// pages, or its manifest is unusable: the user's input is at fault.
class DumpInputError : public KestruneError {
public:
    using KestruneError::KestruneError;
};

// A dump as the tools read it: its size in bytes and the manifest beside it, if any.
struct DumpInput {
    std::string name;
    std::uint64_t size = 0;
    std::optional<DumpManifest> manifest;

    // Sectors, a last one cut short included.
    std::uint32_t Sectors() const;
    // Whether sector `sector` of the file (from 0) counts as bad: as the manifest lists it
    // when there is one, else by its bad-block byte, which `sectorBytes` holds.
    bool IsBad(std::uint32_t sector, const std::uint8_t* sectorBytes) const;
};

// Raises DumpInputError when the file is missing, empty or no whole number of pages, or
// its manifest cannot be read or describes another size.
DumpInput CheckDumpInput(const std::string& name);

// Which file of an input a file the tool writes would replace, judged by identity (a
// link, another spelling): the dump itself, or the manifest beside it (for an input that
// is a partial read, NAME.part, that is the record of the read).
enum class InputFile { None, Dump, Manifest };
InputFile InputFileAt(const std::filesystem::path& written, const std::string& input);

// Raises DumpInputError when OUT.part is an interrupted read, one with its record beside
// it: a tool that made OUT would discard what the read can still continue. A partial
// file without a record is a tool's own leftover and may go.
void RefusePartialReadOf(const std::string& output);

// A file opened for reading in large pieces, past the stream's own buffer. Raises
// DumpInputError "Cannot open file NAME" when it cannot be opened.
std::ifstream OpenDumpStream(const std::string& name);
// Reads `length` bytes or raises KestruneError "Cannot read file NAME at position N".
void ReadDumpBytes(std::ifstream& file, const std::string& name, std::uint64_t position, std::uint8_t* bytes,
                   std::size_t length);

// OUT.part, made anew by this run and removed again unless it is committed under OUT. One
// an earlier run left (a file or a link) is removed first, never written through: the
// caller checks before that it is none of the inputs.
class PartialOutput {
public:
    // Raises DumpInputError "Cannot create file NAME. <reason>".
    explicit PartialOutput(const std::string& name);
    ~PartialOutput();
    PartialOutput(const PartialOutput&) = delete;
    PartialOutput& operator=(const PartialOutput&) = delete;

    void Write(const std::uint8_t* bytes, std::size_t length);
    // Closes OUT.part and renames it to OUT. Raises KestruneError when either fails.
    void Commit();

private:
    std::string name_;
    std::filesystem::path partial_;
    std::ofstream file_;
    bool committed_ = false;
};

}  // namespace kest
