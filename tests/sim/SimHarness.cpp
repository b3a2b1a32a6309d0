/*
 * Loads the simulated programmer library and drives it the way a test needs. SimLibrary opens the
 * file, fills one member for each entry point in KESTRUNE_ENTRY_POINTS by looking up the symbol of
 * the same name, and closes the library when it is destroyed. SimTest builds a SimFolder from the
 * settings and loads Kestrune.dll from it. Connect and OpenFlash open the USB and device handles
 * on first use and keep them in usb and dev. Load and Reload set both back to 0, because they
 * belong to the library that was unloaded. Filled and Pattern make sector-sized buffers for
 * WriteSector.
 */
#include "SimHarness.h"

#include <stdexcept>

#include "driver/SharedLibrary.h"
#include "driver/Utf8Path.h"

namespace kest::test {

SimLibrary::SimLibrary(const std::filesystem::path& file)
{
    // The loader's own error text goes into the exception, so a failed load says why.
    platform::LoadResult loaded = platform::OpenLibrary(Utf8FromPath(file));
    if (loaded.handle == nullptr)
        throw std::runtime_error("loading the library failed: " + loaded.error);
    handle_ = loaded.handle;
// Each entry's name serves both as the member and, through #name, as the exported symbol's name,
// with the type taken from fn::name.
#define KEST_TEST_RESOLVE(name, result, params) \
    name = reinterpret_cast<fn::name>(platform::FindSymbol(handle_, #name));
    KESTRUNE_ENTRY_POINTS(KEST_TEST_RESOLVE)
#undef KEST_TEST_RESOLVE
}

SimLibrary::~SimLibrary()
{
    platform::CloseLibrary(handle_);
}

std::string SimLibrary::LastError() const
{
    char text[256] = {};
    // A zero result is read as no error, whatever the buffer holds.
    if (KestGetLastError(text, sizeof text) == 0)
        return "(none)";
    return text;
}

void SimTest::Load(const std::string& settings, bool smallChips)
{
    // The old folder must go first: it puts the working folder back as it found it.
    sim.reset();
    folder.reset();
    // Handles from the unloaded library mean nothing to the next one, so they are cleared here.
    usb = 0;
    dev = 0;
    // With smallChips the two 8-sector lines come first and the caller's settings follow.
    folder = std::make_unique<SimFolder>((smallChips ? kSmallChips : "") + settings);
    sim = std::make_unique<SimLibrary>(folder->Path() / "Kestrune.dll");
}

void SimTest::Reload()
{
    // The old library is unloaded before the new one is opened from the same folder.
    sim.reset();
    sim = std::make_unique<SimLibrary>(folder->Path() / "Kestrune.dll");
    usb = 0;
    dev = 0;
}

std::filesystem::path SimTest::ImagePath(int chip) const
{
    // For example, chip 1 gives <folder>/KestruneSim/flash1.img.
    return folder->Path() / "KestruneSim" / ("flash" + std::to_string(chip) + ".img");
}

Handle SimTest::Connect()
{
    // Zero means not yet opened, so repeated calls return the same handle.
    if (usb == 0)
        usb = sim->KestUsbOpen();
    return usb;
}

Handle SimTest::OpenFlash(int chip)
{
    Connect();
    // The device is created once per load and shared by every flash handle.
    if (dev == 0)
        dev = sim->KestDevCreate();
    // If the chip cannot be selected, 0 is returned and no flash is created.
    if (sim->KestUsbSelectFlash(usb, chip) == 0)
        return 0;
    std::uint16_t id = 0;
    // The call's result is ignored, so if it does not write id, the flash is created with id 0.
    sim->KestDevGetFlashID(dev, usb, &id);
    return sim->KestDevCreateFlash(dev, usb, id);
}

std::vector<std::uint8_t> SimTest::Read(Handle flash, std::uint32_t address, std::uint32_t length)
{
    std::vector<std::uint8_t> data(length, 0x5C);
    // The buffer is returned even when the read fails, and the failed expectation carries the
    // library's error text.
    EXPECT_NE(sim->KestFlashRead(flash, address, data.data(), length), 0) << sim->LastError();
    return data;
}

bool SimTest::WriteSector(Handle flash, std::uint32_t sector, const std::vector<std::uint8_t>& data)
{
    // The sector becomes a byte address: sector 3 writes at 3 * kSector.
    return sim->KestFlashWrite(flash, sector * kSector, data.data(), static_cast<std::uint32_t>(data.size())) != 0;
}

std::vector<std::uint8_t> Filled(std::uint8_t value)
{
    return std::vector<std::uint8_t>(kSector, value);
}

std::vector<std::uint8_t> Pattern(std::uint32_t seed)
{
    std::vector<std::uint8_t> data(kSector);
    // Each seed starts the generator in a different state, so different seeds give different
    // sectors.
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::uint8_t& byte : data) {
        state = state * 1103515245u + 12345u;
        // Each byte takes bits 16 to 23 of the state.
        byte = static_cast<std::uint8_t>(state >> 16);
    }
    return data;
}

}  // namespace kest::test
