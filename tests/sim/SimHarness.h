// Loads the simulated programmer straight through the system's loader and reaches
// every entry point, so these tests see the library exactly as the program does.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "driver/EntryPoints.h"
#include "SimFolder.h"

namespace kest::test {

// The resolved entry points are its members; a missing export is a null member.
class SimLibrary : public DriverEntryPoints {
public:
    explicit SimLibrary(const std::filesystem::path& file);
    ~SimLibrary();
    SimLibrary(const SimLibrary&) = delete;
    SimLibrary& operator=(const SimLibrary&) = delete;

    // The last error text, or "(none)" when the library reports none.
    std::string LastError() const;

private:
    void* handle_ = nullptr;
};

// A fresh folder with the library loaded; chips are 8 sectors unless the settings say otherwise.
class SimTest : public ::testing::Test {
protected:
    static constexpr const char* kSmallChips = "chip0.sectors = 8\nchip1.sectors = 8\n";

    void Load(const std::string& settings = {}, bool smallChips = true);
    // Unloads the library and loads it again from the same folder.
    void Reload();
    std::filesystem::path ImagePath(int chip) const;

    Handle Connect();
    // A new flash handle on the chip, connecting and creating the device as needed.
    Handle OpenFlash(int chip);

    std::vector<std::uint8_t> Read(Handle flash, std::uint32_t address, std::uint32_t length);
    bool WriteSector(Handle flash, std::uint32_t sector, const std::vector<std::uint8_t>& data);

    std::unique_ptr<SimFolder> folder;
    std::unique_ptr<SimLibrary> sim;
    Handle usb = 0;
    Handle dev = 0;
};

// A sector of data filled with one byte value.
std::vector<std::uint8_t> Filled(std::uint8_t value);
// A sector of data that differs from byte to byte.
std::vector<std::uint8_t> Pattern(std::uint32_t seed);

}  // namespace kest::test
