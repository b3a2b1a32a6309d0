/*
 * Turns a DumpManifest into JSON text and back, and reads, writes, removes and checks the manifest
 * beside a dump. ParseManifest checks the format string first, then the geometry in kGeometry,
 * then the remaining fields, so a manifest describing other bytes fails before its content is
 * used. Every failure becomes a KestruneError with RaiseBad's prefix. ManifestText writes the same
 * kGeometry values, so a manifest written here passes that check. WriteManifestOf goes through a
 * draft name and a rename, and CheckManifestOf turns any read failure into a warning rather than
 * an error.
 */
#include "dump/DumpManifest.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "base/Geometry.h"
#include "driver/KestruneError.h"
#include "driver/Utf8Path.h"
#include "dump/DiskFile.h"
#include "dump/DumpFamily.h"
#include "dump/JsonFields.h"

namespace kest {

namespace {

using json = nlohmann::ordered_json;

// The geometry every dump of this programmer follows; a manifest that names another
// describes bytes this program would cut up wrongly.
struct GeometryField {
    const char* name;
    std::uint32_t value;
};
// ManifestText and ParseManifest both walk this one table, so a field added here is written and
// demanded alike.
constexpr GeometryField kGeometry[] = {
    {"sector_size", SectorSize},
    {"page_size", PageDataBytes},
    {"spare_size", PageSpareBytes},
    {"pages_per_sector", PagesPerSector},
};

[[noreturn]] void RaiseBad(const std::string& what)
{
    throw KestruneError("The manifest is not usable: " + what);
}

std::vector<std::uint32_t> SectorList(const json& object, const char* name)
{
    const json& value = json_fields::Field(object, name);
    if (!value.is_array())
        RaiseBad(std::string("\"") + name + "\" is not a list");
    std::vector<std::uint32_t> sectors;
    for (const json& sector : value) {
        // is_number_unsigned rejects negative and fractional numbers, and the bound keeps
        // get<std::uint32_t> from wrapping a larger value.
        if (!sector.is_number_unsigned() || sector.get<std::uint64_t>() > UINT32_MAX)
            RaiseBad(std::string("\"") + name + "\" holds something other than sector numbers");
        sectors.push_back(sector.get<std::uint32_t>());
    }
    // Sorted because DumpManifest::IsBad searches it by bisection; duplicates are kept.
    std::sort(sectors.begin(), sectors.end());
    return sectors;
}

std::string ReadWholeFile(const std::filesystem::path& path, const std::string& name)
{
    // A named pipe would hold the reader until some writer came.
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(path, ignored))
        throw KestruneError("Cannot read file " + name + ". " + WhyNoRegularFile(path));
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    // Copies the whole file through its buffer. The check of the stream's state that follows also
    // catches a file that did not open.
    text << file.rdbuf();
    if (!file)
        throw KestruneError("Cannot read file " + name);
    return text.str();
}

}  // namespace

bool DumpManifest::IsBad(std::uint32_t chipSector) const
{
    // Relies on badSectors being sorted, as SectorList leaves it; a manifest filled in by code
    // needs the same order.
    return std::binary_search(badSectors.begin(), badSectors.end(), chipSector);
}

std::string ManifestText(const DumpManifest& manifest)
{
    json object = json::object();
    object["format"] = kManifestFormat;
    object["program"] = manifest.program;
    object["created"] = manifest.created;
    if (manifest.flash)
        object["flash"] = *manifest.flash;
    if (manifest.chipId)
        object["chip_id"] = *manifest.chipId;
    if (manifest.chipName)
        object["chip_name"] = *manifest.chipName;
    object["first_sector"] = manifest.firstSector;
    object["sectors"] = manifest.sectors;
    for (const GeometryField& field : kGeometry)
        object[field.name] = field.value;
    object["bad_sectors"] = manifest.badSectors;
    object["sha256"] = manifest.sha256;
    // The ordered_json type keeps the fields in the order they are set above, and dump(2) indents
    // by two spaces.
    return object.dump(2) + "\n";
}

DumpManifest ParseManifest(const std::string& text)
{
    using json_fields::TextField;
    using json_fields::UnsignedField;
    // The false argument makes parse return a discarded value instead of throwing on text that is
    // not JSON.
    const json object = json::parse(text, nullptr, false);
    if (object.is_discarded() || !object.is_object())
        RaiseBad("it is not a JSON object");
    try {
        // The format is checked first, so a file of another format reports that rather than a
        // mismatched geometry field.
        if (TextField(object, "format") != kManifestFormat)
            RaiseBad(std::string("its format is not \"") + kManifestFormat + "\"");
        for (const GeometryField& field : kGeometry)
            if (UnsignedField<std::uint32_t>(object, field.name, UINT32_MAX) != field.value)
                RaiseBad(std::string("\"") + field.name + "\" is not " + std::to_string(field.value));
        DumpManifest manifest;
        manifest.program = TextField(object, "program");
        manifest.created = TextField(object, "created");
        // Optional fields are read only when present, but a present one must be valid: flash is
        // read with a limit of 1, chip_id with 0xFFFF.
        if (object.contains("flash"))
            manifest.flash = UnsignedField<int>(object, "flash", 1);
        if (object.contains("chip_id"))
            manifest.chipId = UnsignedField<std::uint16_t>(object, "chip_id", 0xFFFF);
        if (object.contains("chip_name"))
            manifest.chipName = TextField(object, "chip_name");
        manifest.firstSector = UnsignedField<std::uint32_t>(object, "first_sector", UINT32_MAX);
        manifest.sectors = UnsignedField<std::uint32_t>(object, "sectors", UINT32_MAX);
        manifest.badSectors = SectorList(object, "bad_sectors");
        manifest.sha256 = TextField(object, "sha256");
        return manifest;
    } catch (const json_fields::FieldError& error) {
        // RaiseBad never returns, so control cannot reach the end of the function without a value.
        RaiseBad(error.what());
    }
}

std::optional<DumpManifest> ReadManifestOf(const std::string& dumpName)
{
    const std::string name = DumpFamily(dumpName).ManifestName();
    const std::filesystem::path path = PathFromUtf8(name);
    std::error_code ignored;
    // An error while checking counts as no manifest at all.
    if (!std::filesystem::exists(path, ignored))
        return std::nullopt;
    try {
        return ParseManifest(ReadWholeFile(path, name));
    } catch (const KestruneError& error) {
        // The manifest's name goes in front, giving "NAME.json: The manifest is not usable: ...".
        throw KestruneError(name + ": " + error.what());
    }
}

void WriteManifestOf(const std::string& dumpName, const DumpManifest& manifest)
{
    const std::string name = DumpFamily(dumpName).ManifestName();
    const std::filesystem::path path = PathFromUtf8(name);
    const std::filesystem::path temporary = PathFromUtf8(DumpFamily(dumpName).ManifestDraftName());
    // WriteFileAnew returns an empty string on success, else the reason it failed.
    const std::string why = WriteFileAnew(temporary, ManifestText(manifest));
    if (!why.empty()) {
        std::error_code ignored;
        // Only a file this run made: a folder of that name is not its to remove.
        if (std::filesystem::is_regular_file(std::filesystem::symlink_status(temporary, ignored)))
            std::filesystem::remove(temporary, ignored);
        throw KestruneError("Cannot write file " + Utf8FromPath(temporary) + ". " + why);
    }
    std::error_code error;
    // The rename replaces an existing NAME.json in one step, so a reader sees the old or the new
    // manifest whole. When the rename fails, the draft stays.
    std::filesystem::rename(temporary, path, error);
    if (error)
        throw KestruneError("Cannot rename " + Utf8FromPath(temporary) + " to " + name + ": " + error.message());
}

void RemoveManifestOf(const std::string& dumpName)
{
    std::error_code ignored;
    std::filesystem::remove(PathFromUtf8(DumpFamily(dumpName).ManifestName()), ignored);
}

ManifestCheck CheckManifestOf(const std::string& dumpName, std::optional<std::uint16_t> chipId)
{
    ManifestCheck check;
    try {
        check.manifest = ReadManifestOf(dumpName);
    } catch (const KestruneError& error) {
        // An unreadable manifest leaves check.manifest empty and becomes only a warning.
        check.warning = WithFullStop(error.what()) + " It has been left aside.";
        return check;
    }
    // A manifest that names no chip has nothing to warn about.
    if (check.manifest && chipId && check.manifest->chipId && *check.manifest->chipId != *chipId)
        check.warning = "The manifest " + DumpFamily(dumpName).ManifestName() + " says the dump was read from chip ID " +
                        ChipIdText(*check.manifest->chipId) +
                        (check.manifest->chipName ? " (" + *check.manifest->chipName + ")" : std::string()) +
                        ", but the selected chip has ID " + ChipIdText(*chipId) + ".";
    // A manifest naming another chip is still returned; only the warning tells the caller.
    return check;
}

std::string UtcTimestamp()
{
    using namespace std::chrono;
    // Flooring to whole seconds first keeps fractions out of hh_mm_ss. Subtracting the day's start
    // leaves the time since midnight UTC.
    const auto now = floor<seconds>(system_clock::now());
    const auto day = floor<days>(now);
    const year_month_day date{day};
    const hh_mm_ss time{now - day};
    // 32 bytes leave room for the 20 characters and the terminator, even with a wider year.
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

std::string ChipIdText(std::uint16_t id)
{
    char text[8];
    // For id 171 this gives "0x00AB"; its seven characters and the terminator fit the eight bytes.
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(id));
    return text;
}

}  // namespace kest
