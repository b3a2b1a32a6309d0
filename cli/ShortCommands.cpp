// The programmer's information and the short flash commands.
#include <string>

#include "cli/Commands.h"
#include "counter/BusCounter.h"
#include "flash/FlashCommands.h"
#include "flash/FlashRun.h"

namespace kest::cli {

namespace {

// How a label's text becomes a JSON value. A label the window shows as "??" (or "????",
// "??.??") holds nothing the driver said: null.
enum class LabelType { Text, Count, YesNo, FlashId };

struct LabelCaption {
    const char* label;
    const char* caption;  // as the window shows it beside the label
    const char* key;      // in the JSON object
    LabelType type;
};

constexpr LabelCaption kInfoLabels[] = {
    {"lblDeviceCount", "Device Count:", "device_count", LabelType::Count},
    {"lblDLLVersion", "DLL Version:", "dll_version", LabelType::Text},
    {"lblDriverVersion", "Driver Version:", "driver_version", LabelType::Text},
    {"lblPldId", "PLD ID:", "pld_id", LabelType::Text},
    {"lblLoaderVersion", "Loader Version:", "loader_version", LabelType::Text},
    {"lblPLDStatus", "PLD status:", "pld_status", LabelType::Text},
};

constexpr LabelCaption kFlashLabels[] = {
    {"lblFlashID", "Flash ID:", "id", LabelType::FlashId},
    {"lblFlashFullName", "Flash full name:", "full_name", LabelType::Text},
    {"lblFlashProdName", "Flash product name:", "product_name", LabelType::Text},
    {"lblFlashSupported", "Flash supported:", "supported", LabelType::YesNo},
    {"lblFlashProductorSupported", "Productor supported:", "productor_supported", LabelType::YesNo},
};

bool IsUnknown(const std::string& text)
{
    return !text.empty() && text.find_first_not_of("?.") == std::string::npos;
}

Json LabelValue(const CommandSession& session, const LabelCaption& label, const std::string& text)
{
    if (IsUnknown(text))
        return nullptr;
    switch (label.type) {
    case LabelType::Count:
        return std::stoull(text);
    case LabelType::YesNo:
        return text == "Yes";
    case LabelType::FlashId:
        return session.State().FlashId;
    case LabelType::Text:
        break;
    }
    return text;
}

// The chip's labels after a click on "Flash N"; "??" throughout when the library
// offers no choice of chip, as the window's labels stay.
void DescribeFlash(CommandSession& session, int index, std::string& text, Json& flashes)
{
    if (session.View().FlashChoiceEnabled())
        session.SelectFlash(index);
    Json flash = {{"index", index}};
    text += "\nFlash " + std::to_string(index) + ":";
    for (const LabelCaption& label : kFlashLabels) {
        const std::string value = session.View().Label(label.label);
        text += std::string(&label == &kFlashLabels[0] ? " " : "; ") + label.caption + " " + value;
        flash[label.key] = LabelValue(session, label, value);
    }
    flashes.push_back(flash);
}

using EntryPresent = bool (*)(const DriverEntryPoints&);

// A short flash command: its rule's tests in the window's order, then the command.
template <typename Run>
CommandResult FlashCommand(const CommandContext& context, EntryPresent present, const char* entryName, Run run)
{
    return InSession(context.options, FlashIndex(context.options.flash), [&](CommandSession& session) {
        session.RequireFlashCommand(present(session.Entry()), entryName);
        return run(session);
    });
}

// The counter's own entry points are no part of its enabling rule: the window's button
// then does nothing, which on a command line would read as success.
void RequireCounterEntryPoints(const DriverEntryPoints& entry)
{
    RequireEntryPoint(entry.KestCounterReset, "KestCounterReset");
    RequireEntryPoint(entry.KestCounterStart, "KestCounterStart");
    RequireEntryPoint(entry.KestCounterGet, "KestCounterGet");
}

}  // namespace

CommandResult Info(const CommandContext& context)
{
    return InSession(context.options, -1, [](CommandSession& session) {
        CommandResult result;
        std::string text;
        for (const LabelCaption& label : kInfoLabels) {
            const std::string value = session.View().Label(label.label);
            text += std::string(text.empty() ? "" : "\n") + label.caption + " " + value;
            result.figures[label.key] = LabelValue(session, label, value);
        }
        Json flashes = Json::array();
        for (int index : {0, 1})
            DescribeFlash(session, index, text, flashes);
        result.figures["flashes"] = flashes;
        // Several lines: one per label of the "Info" group, one per chip.
        result.line = text;
        return result;
    });
}

CommandResult Blank(const CommandContext& context)
{
    auto present = [](const DriverEntryPoints& entry) { return entry.KestFlashBlank != nullptr; };
    return FlashCommand(context, present, "KestFlashBlank", [](CommandSession& session) {
        RequireEntryPoint(session.Entry().KestFlashGetDeviceSize, "KestFlashGetDeviceSize");
        const std::string message = BlankCheck(session.Entry(), session.State().FlashHandle);
        const bool blank = message == "Device is Blank!";
        CommandResult result{blank ? kSuccess : kProblemFound, message};
        result.figures["blank"] = blank;
        return result;
    });
}

CommandResult Size(const CommandContext& context)
{
    auto present = [](const DriverEntryPoints& entry) { return entry.KestFlashGetDeviceSize != nullptr; };
    return FlashCommand(context, present, "KestFlashGetDeviceSize", [](CommandSession& session) {
        const std::uint32_t size = QueryDeviceSize(session.Entry(), session.State().FlashHandle);
        CommandResult result{kSuccess, DeviceSizeMessage(size)};
        result.figures["device_size"] = size;
        return result;
    });
}

CommandResult ResetFlash(const CommandContext& context)
{
    auto present = [](const DriverEntryPoints& entry) { return entry.KestFlashReset != nullptr; };
    return FlashCommand(context, present, "KestFlashReset", [](CommandSession& session) {
        return CommandResult{kSuccess, kest::ResetFlash(session.Entry(), session.State().FlashHandle)};
    });
}

CommandResult Counter(const CommandContext& context)
{
    // The counter's rule asks for no entry point of its own.
    auto present = [](const DriverEntryPoints&) { return true; };
    return FlashCommand(context, present, "", [](CommandSession& session) {
        RequireCounterEntryPoints(session.Entry());
        const CounterMeasurement measurement = MeasureBusCounter(session.Entry(), session.State().FlashHandle);
        CommandResult result;
        result.figures["status"] = measurement.timedOut ? "Time Out" : "Ready";
        if (measurement.timedOut) {
            result.code = kProblemFound;
            result.line = "Status: Time Out";
            return result;
        }
        const CounterReading& reading = measurement.last;
        result.line = "Status: Ready; Times: " + FormatCounterCount(reading.count) +
                      "; Time: " + FormatCounterTime(reading.count, ".") +
                      "; Value: " + FormatCounterValue(reading.value);
        result.figures["count"] = reading.count;
        result.figures["time_us"] = reading.count * kMicrosecondsPerCount;
        result.figures["value"] = reading.value;
        return result;
    });
}

}  // namespace kest::cli
