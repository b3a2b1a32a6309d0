#include "sim/Settings.h"

#include <fstream>
#include <functional>
#include <sstream>
#include <unordered_map>

#include "sim/SettingValues.h"

namespace kest::sim {

namespace {

using Setter = std::function<void(Settings&, std::string_view)>;

template <typename Field, typename Parsed>
void Assign(Field& field, const std::optional<Parsed>& parsed)
{
    if (parsed)
        field = static_cast<Field>(*parsed);
}

Setter Unsigned(std::uint64_t max, std::uint32_t Settings::*field)
{
    return [max, field](Settings& s, std::string_view v) { Assign(s.*field, ParseUnsigned(v, max)); };
}

Setter States(std::vector<std::uint8_t> Settings::*field)
{
    return [field](Settings& s, std::string_view v) {
        std::optional<std::vector<std::uint32_t>> states = ParseNumberList(v, 0xFF);
        if (states && !states->empty())
            s.*field = std::vector<std::uint8_t>(states->begin(), states->end());
    };
}

const std::unordered_map<std::string_view, Setter>& GlobalKeys()
{
    static const std::unordered_map<std::string_view, Setter> keys{
        {"device_count", Unsigned(UINT32_MAX, &Settings::deviceCount)},
        {"dll_version", [](Settings& s, std::string_view v) { Assign(s.dllVersion, ParseVersion(v)); }},
        {"driver_version", [](Settings& s, std::string_view v) { Assign(s.driverVersion, ParseVersion(v)); }},
        {"loader_version", [](Settings& s, std::string_view v) { Assign(s.loaderVersion, ParseLoaderVersion(v)); }},
        {"pld_status", Unsigned(UINT32_MAX, &Settings::pldStatus)},
        {"pld_id", [](Settings& s, std::string_view v) { Assign(s.pldId, ParseUnsigned(v, 0xFFFF)); }},
        {"image_folder", [](Settings& s, std::string_view v) { if (!v.empty()) s.imageFolder = v; }},
        {"journal", [](Settings& s, std::string_view v) { s.journal = v; }},
        {"dev_enter_states", States(&Settings::devEnterStates)},
        {"dev_exit_states", States(&Settings::devExitStates)},
        {"counter.busy_polls", [](Settings& s, std::string_view v) { Assign(s.counter.busyPolls, ParseUnsigned(v, UINT32_MAX)); }},
        {"counter.count", [](Settings& s, std::string_view v) { Assign(s.counter.count, ParseUnsigned(v, UINT32_MAX)); }},
        {"counter.value", [](Settings& s, std::string_view v) { Assign(s.counter.value, ParseUnsigned(v, 0xFF)); }},
        {"counter.timed_out", [](Settings& s, std::string_view v) { Assign(s.counter.timedOut, ParseSigned32(v)); }},
    };
    return keys;
}

using ChipSetter = std::function<void(ChipSettings&, std::string_view)>;

const std::unordered_map<std::string_view, ChipSetter>& ChipKeys()
{
    static const std::unordered_map<std::string_view, ChipSetter> keys{
        {"id", [](ChipSettings& c, std::string_view v) { Assign(c.id, ParseUnsigned(v, 0xFFFF)); }},
        {"full_name", [](ChipSettings& c, std::string_view v) { c.fullName = v; }},
        {"prod_name", [](ChipSettings& c, std::string_view v) { c.prodName = v; }},
        {"supported", [](ChipSettings& c, std::string_view v) { Assign(c.supported, ParseFlag(v)); }},
        {"prod_supported", [](ChipSettings& c, std::string_view v) { Assign(c.prodSupported, ParseFlag(v)); }},
        {"sectors", [](ChipSettings& c, std::string_view v) {
             std::optional<std::uint64_t> sectors = ParseUnsigned(v, kMaxSectors);
             if (sectors && *sectors > 0)
                 c.sectors = static_cast<std::uint32_t>(*sectors);
         }},
        {"bad_blocks", [](ChipSettings& c, std::string_view v) { Assign(c.badBlocks, ParseNumberList(v, UINT32_MAX)); }},
        {"erase_fails", [](ChipSettings& c, std::string_view v) { Assign(c.eraseFails, ParseNumberList(v, UINT32_MAX)); }},
        {"device_size", [](ChipSettings& c, std::string_view v) { Assign(c.deviceSize, ParseUnsigned(v, UINT32_MAX)); }},
        {"blank_value", [](ChipSettings& c, std::string_view v) { Assign(c.blankValue, ParseUnsigned(v, UINT32_MAX)); }},
    };
    return keys;
}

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

Settings ParseSettings(std::string_view text)
{
    Settings settings;
    for (std::string_view line : SplitList(text, '\n'))
        ApplyLine(settings, line);
    return settings;
}

Settings LoadSettings(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return Settings{};
    std::ostringstream text;
    text << in.rdbuf();
    return ParseSettings(text.str());
}

}  // namespace kest::sim
