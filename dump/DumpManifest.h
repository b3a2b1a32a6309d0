// NAME.json, the manifest beside a finished dump: which chip and range it holds, the
// geometry its bytes follow, the sectors that carried the bad-block mark when it was
// read, and the SHA-256 of NAME. What works on the dump later (convert, verify, write)
// learns from it what the raw bytes alone cannot tell.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kest {

inline constexpr const char* kManifestFormat = "marrowfen-dump/1";

struct DumpManifest {
    std::string program;  // the program and version that read the dump
    std::string created;  // ISO 8601, UTC: 2026-12-12T21:40:05Z
    // What the dump's maker did not know is left out, never written as a made-up value:
    // a merge of reads without manifests knows no chip and no flash.
    std::optional<int> flash;
    std::optional<std::uint16_t> chipId;
    std::optional<std::string> chipName;
    std::uint32_t firstSector = 0;
    std::uint32_t sectors = 0;
    std::vector<std::uint32_t> badSectors;  // chip sector numbers
    std::string sha256;                     // of the dump file

    bool IsBad(std::uint32_t chipSector) const;
};

// The manifest as the JSON text stored in NAME.json.
std::string ManifestText(const DumpManifest& manifest);
// Raises KestruneError naming what is wrong: not JSON, another format, a field missing
// or of the wrong type, a geometry other than this programmer's.
DumpManifest ParseManifest(const std::string& text);

// The manifest beside the dump, or none when there is no such file. Raises
// KestruneError when one is there but cannot be read or parsed.
std::optional<DumpManifest> ReadManifestOf(const std::string& dumpName);
// Writes NAME.json as a temporary file first and renames it, so that a manifest is
// either whole or absent. Raises KestruneError when it cannot.
void WriteManifestOf(const std::string& dumpName, const DumpManifest& manifest);

// Removes NAME.json (the name only, should it be a link), so that no manifest of an
// earlier dump stands beside a new one; what cannot be removed stays.
void RemoveManifestOf(const std::string& dumpName);

// What a write or verify learns from the manifest beside its dump: the manifest, when
// there is a usable one, and a warning (empty when none) when it names another chip or
// cannot be used. A run goes on either way: without a manifest it runs as it always has.
struct ManifestCheck {
    std::optional<DumpManifest> manifest;
    std::string warning;
};
// chipId: the selected chip's, when known.
ManifestCheck CheckManifestOf(const std::string& dumpName, std::optional<std::uint16_t> chipId);

// Now as ISO 8601 in UTC, to the second.
std::string UtcTimestamp();

// "0x" and four upper-case hexadecimal digits, as the window shows a chip ID.
std::string ChipIdText(std::uint16_t id);

}  // namespace kest
