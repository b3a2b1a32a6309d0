/*
 * Reads the settings file into a Settings value that starts at its defaults. Each line is trimmed
 * and split at its first "=". The key is looked up first among the global keys, then as
 * chip<N>.<key>, then as fail.<Name> or error.<Name>. Each table entry is a setter made from a
 * member pointer and a parser, and it writes the field only when the parser gives a value. Lines
 * apply in order, so a later line with the same key wins when its value parses.
 */
#include "sim/Settings.h"

#include <fstream>
#include <functional>
#include <sstream>
#include <unordered_map>

#include "driver/Utf8Path.h"
#include "sim/DeviceTiming.h"
#include "sim/SettingValues.h"

namespace kest::sim {

namespace {

// The cast narrows the parsed type to the field's type. Each key's cap fits its field, such as
// 0xFFFF for the 16-bit ids, so no value is cut.
template <typename Field, typename Parsed>
void Assign(Field& field, const std::optional<Parsed>& parsed)
{
    if (parsed)
        field = static_cast<Field>(*parsed);
}

// Parsers of one kind of value, each giving nothing for a value to be ignored.
auto Number(std::uint64_t max)
{
    return [max](std::string_view value) { return ParseUnsigned(value, max); };
}

auto Text()
{
    return [](std::string_view value) { return std::optional<std::string>(value); };
}

// An empty image_folder keeps the default. Keys that use Text(), such as journal, take an empty
// value as empty text.
auto NonEmptyText()
{
    return [](std::string_view value) {
        return value.empty() ? std::nullopt : std::optional<std::string>(value);
    };
}

// Zero is rejected along with counts above kMaxSectors, which keeps each sector's byte address
// within 32 bits.
auto SectorCount()
{
    return [](std::string_view value) {
        std::optional<std::uint64_t> sectors = ParseUnsigned(value, kMaxSectors);
        return sectors == 0u ? std::nullopt : sectors;
    };
}

// A Dev-mode answer list needs at least one value to repeat.
auto StateList()
{
    // Numbers are capped at 0xFF before they are copied into bytes, so the narrowing keeps every
    // value.
    return [](std::string_view value) -> std::optional<std::vector<std::uint8_t>> {
        std::optional<std::vector<std::uint32_t>> states = ParseNumberList(value, 0xFF);
        if (!states || states->empty())
            return std::nullopt;
        return std::vector<std::uint8_t>(states->begin(), states->end());
    };
}

template <typename Owner>
using Setter = std::function<void(Owner&, std::string_view)>;

// Binds a member pointer and a parser into one setter; SetCounter and SetTiming do the same for
// fields of the counter and timing parts.
template <typename Owner, typename Field, typename Parse>
Setter<Owner> Set(Field Owner::*field, Parse parse)
{
    return [field, parse](Owner& owner, std::string_view value) { Assign(owner.*field, parse(value)); };
}

template <typename Field, typename Parse>
Setter<Settings> SetCounter(Field CounterSettings::*field, Parse parse)
{
    return [field, parse](Settings& settings, std::string_view value) {
        Assign(settings.counter.*field, parse(value));
    };
}

template <typename Field, typename Parse>
Setter<Settings> SetTiming(Field TimingSettings::*field, Parse parse)
{
    return [field, parse](Settings& settings, std::string_view value) {
        Assign(settings.timing.*field, parse(value));
    };
}

// Built once, on first use. Keys must match exactly and by case. The string_view keys point at
// literals, so they live as long as the map.
const std::unordered_map<std::string_view, Setter<Settings>>& GlobalKeys()
{
    static const std::unordered_map<std::string_view, Setter<Settings>> keys{
        {"device_count", Set(&Settings::deviceCount, Number(UINT32_MAX))},
        {"dll_version", Set(&Settings::dllVersion, ParseVersion)},
        {"driver_version", Set(&Settings::driverVersion, ParseVersion)},
        {"loader_version", Set(&Settings::loaderVersion, ParseLoaderVersion)},
        {"pld_status", Set(&Settings::pldStatus, Number(UINT32_MAX))},
        {"pld_id", Set(&Settings::pldId, Number(0xFFFF))},
        {"image_folder", Set(&Settings::imageFolder, NonEmptyText())},
        {"journal", Set(&Settings::journal, Text())},
        {"wait_log", Set(&Settings::waitLog, Text())},
        {"hold_file", Set(&Settings::holdFile, Text())},
        {"dev_enter_states", Set(&Settings::devEnterStates, StateList())},
        {"dev_exit_states", Set(&Settings::devExitStates, StateList())},
        {"counter.busy_polls", SetCounter(&CounterSettings::busyPolls, Number(UINT32_MAX))},
        {"counter.count", SetCounter(&CounterSettings::count, Number(UINT32_MAX))},
        {"counter.value", SetCounter(&CounterSettings::value, Number(0xFF))},
        {"counter.timed_out", SetCounter(&CounterSettings::timedOut, ParseSigned32)},
        {"timing", SetTiming(&TimingSettings::model, ParseTimingModel)},
        {"slowdown", SetTiming(&TimingSettings::slowdown, ParseSlowdown)},
    };
    return keys;
}

const std::unordered_map<std::string_view, Setter<ChipSettings>>& ChipKeys()
{
    auto numberList = [](std::string_view value) { return ParseNumberList(value, UINT32_MAX); };
    static const std::unordered_map<std::string_view, Setter<ChipSettings>> keys{
        {"id", Set(&ChipSettings::id, Number(0xFFFF))},
        {"full_name", Set(&ChipSettings::fullName, Text())},
        {"prod_name", Set(&ChipSettings::prodName, Text())},
        {"supported", Set(&ChipSettings::supported, ParseFlag)},
        {"prod_supported", Set(&ChipSettings::prodSupported, ParseFlag)},
        {"sectors", Set(&ChipSettings::sectors, SectorCount())},
        {"bad_blocks", Set(&ChipSettings::badBlocks, numberList)},
        {"erase_fails", Set(&ChipSettings::eraseFails, numberList)},
        {"device_size", Set(&ChipSettings::deviceSize, Number(UINT32_MAX))},
        {"blank_value", Set(&ChipSettings::blankValue, Number(UINT32_MAX))},
    };
    return keys;
}

// For example, "chip1.sectors" matches the prefix "chip1." and sets the sectors of chips[1].
// "chip10.id" does not match "chip1." because the next character is '0'. A matching prefix with an
// unknown rest still returns true, so that key is never tried as an entry-point key.
bool ApplyChipKey(Settings& settings, std::string_view key, std::string_view value)
{
    for (int chip = 0; chip < kChipCount; ++chip) {
        std::string prefix = "chip" + std::to_string(chip) + ".";
        if (key.substr(0, prefix.size()) != prefix)
            continue;
        auto setter = ChipKeys().find(key.substr(prefix.size()));
        if (setter != ChipKeys().end())
            setter->second(settings.chips[chip], value);
        return true;
    }
    return false;
}

// fail.<Name> and error.<Name>; a name that is no entry point is ignored.
bool ApplyEntryPointKey(Settings& settings, std::string_view key, std::string_view value)
{
    // An error text is stored as given, even when empty. A fail list replaces the rules only when
    // every rule in it parses.
    for (std::string_view prefix : {"fail.", "error."}) {
        if (key.substr(0, prefix.size()) != prefix)
            continue;
        std::optional<EntryPoint> entry = FindEntryPoint(key.substr(prefix.size()));
        if (!entry)
            return true;
        if (prefix == "error.")
            settings.errors[IndexOf(*entry)] = std::string(value);
        else
            Assign(settings.faults[IndexOf(*entry)], ParseFaultRules(value));
        return true;
    }
    return false;
}

// Only the first "=" splits the line, so a value may contain "=". A line that starts with # is
// skipped.
void ApplyLine(Settings& settings, std::string_view line)
{
    line = Trim(line);
    std::size_t equals = line.find('=');
    if (line.empty() || line.front() == '#' || equals == std::string_view::npos)
        return;
    std::string_view key = Trim(line.substr(0, equals));
    std::string_view value = Trim(line.substr(equals + 1));
    auto global = GlobalKeys().find(key);
    if (global != GlobalKeys().end()) {
        global->second(settings, value);
        return;
    }
    if (!ApplyChipKey(settings, key, value))
        ApplyEntryPointKey(settings, key, value);
}

}  // namespace

// Gives the two chips their ids and names, and chip 0 starts with blocks 5 and 700 marked bad.
// Every other field keeps the ChipSettings default.
std::array<ChipSettings, kChipCount> Settings::DefaultChips()
{
    std::array<ChipSettings, kChipCount> chips;
    chips[0].id = 0x00EC;
    chips[0].fullName = "Samsung K9F1G08U0B 128MB";
    chips[0].prodName = "K9F1G08";
    chips[0].badBlocks = {5, 700};
    chips[1].id = 0x00AD;
    chips[1].fullName = "Hynix HY27UF081G2A 128MB";
    chips[1].prodName = "HY27UF081G2A";
    return chips;
}

// Splits only on '\n'; the '\r' of a Windows line ending is then cut by Trim in ApplyLine.
Settings ParseSettings(std::string_view text)
{
    Settings settings;
    for (std::string_view line : SplitList(text, '\n'))
        ApplyLine(settings, line);
    return settings;
}

// The whole file is read in binary mode, so line endings reach ParseSettings unchanged. The path
// is UTF-8 text converted by PathFromUtf8.
Settings LoadSettings(const std::string& path)
{
    std::ifstream in(PathFromUtf8(path), std::ios::binary);
    if (!in)
        return Settings{};
    std::ostringstream text;
    text << in.rdbuf();
    return ParseSettings(text.str());
}

}  // namespace kest::sim
