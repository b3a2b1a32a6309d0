/*
 * Builds the single simulator from files beside the library and resolves handles for the exports.
 * Relative paths in the settings are taken from the library's folder. Chip images open on first
 * use, and a failed handle lookup raises SimError naming the handle.
 */
#include "sim/Simulator.h"

#include <filesystem>

#include "driver/Utf8Path.h"

namespace kest::sim {

namespace {

// An empty path stays empty, which leaves that file off; an absolute path is kept as given.
std::string ResolveBeside(const std::string& folder, const std::string& path)
{
    if (path.empty() || PathFromUtf8(path).is_absolute())
        return path;
    return Utf8FromPath(PathFromUtf8(folder) / PathFromUtf8(path));
}

std::string ImagePath(const std::string& folder, int chip)
{
    return Utf8FromPath(PathFromUtf8(folder) / ("flash" + std::to_string(chip) + ".img"));
}

}  // namespace

// Members start in their declared order. settings_ is declared before faults_, journal_, timing_
// and hold_, which all read it, so moving settings_ below them in the header would hand them
// unloaded settings.
Simulator::Simulator(const std::string& libraryFolder)
    : libraryFolder_(libraryFolder),
      settings_(LoadSettings(ResolveBeside(libraryFolder, "KestruneSim.ini"))),
      faults_(settings_),
      journal_(ResolveBeside(libraryFolder, settings_.journal)),
      timing_(settings_.timing, settings_.waitLog.empty()
                                    ? SystemSleeper()
                                    : RecordingSleeper(ResolveBeside(libraryFolder, settings_.waitLog))),
      hold_(ResolveBeside(libraryFolder, settings_.holdFile))
{
}

UsbConnection& Simulator::Usb(Handle usb)
{
    UsbConnection* connection = handles_.FindUsb(usb);
    if (connection == nullptr)
        throw SimError("Invalid USB handle " + std::to_string(usb));
    return *connection;
}

DeviceObject& Simulator::Device(Handle device)
{
    DeviceObject* object = handles_.FindDevice(device);
    if (object == nullptr)
        throw SimError("Invalid device handle " + std::to_string(device));
    return *object;
}

// A flash handle works only while both its USB connection and its device are still live.
FlashTarget Simulator::Flash(Handle flash)
{
    FlashObject* object = handles_.FindFlash(flash);
    if (object == nullptr)
        throw SimError("Invalid flash handle " + std::to_string(flash));
    if (handles_.FindUsb(object->usb) == nullptr)
        throw SimError("Flash handle " + std::to_string(flash) + " belongs to a closed USB connection");
    if (handles_.FindDevice(object->device) == nullptr)
        throw SimError("Flash handle " + std::to_string(flash) + " belongs to a destroyed device");
    return FlashTarget{*object, settings_.chips[object->chip], Image(object->chip)};
}

// chip must be below kChipCount. With the default image_folder, the file is flash0.img in a
// KestruneSim folder beside the library.
ChipImage& Simulator::Image(int chip)
{
    std::unique_ptr<ChipImage>& image = images_[chip];
    if (!image) {
        std::string folder = ResolveBeside(libraryFolder_, settings_.imageFolder);
        std::error_code ignored;  // a folder that cannot be made shows up when the image is opened
        std::filesystem::create_directories(PathFromUtf8(folder), ignored);
        const ChipSettings& chipSettings = settings_.chips[chip];
        image = std::make_unique<ChipImage>(ImagePath(folder, chip), chipSettings.sectors, chipSettings.badBlocks);
    }
    return *image;
}

// When both chips share an id, chip 0 is returned.
const ChipSettings* Simulator::ChipById(std::uint16_t id) const
{
    for (const ChipSettings& chip : settings_.chips) {
        if (chip.id == id)
            return &chip;
    }
    return nullptr;
}

void Simulator::SetLastError(const std::string& text)
{
    lastError_ = text;
}

// The post-increment returns the count before this call, so the first answer is 0, then 1, for the
// simulator's whole life. KestUsbDEVEnter counts in slot 0, and every other entry point shares
// slot 1.
std::uint64_t Simulator::NextDevStateIndex(EntryPoint entry)
{
    return devStateAnswers_[entry == EntryPoint::KestUsbDEVEnter ? 0 : 1]++;
}

}  // namespace kest::sim
