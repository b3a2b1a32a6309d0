#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "BuildPaths.h"

namespace kest::test {

// A temporary working folder holding a copy of the simulated programmer as
// ./Kestrune.dll and its settings; the process works inside it while the object lives.
class SimFolder {
public:
    // library: the file to install as Kestrune.dll (the full simulator by default);
    // empty settings still switch the journal on.
    explicit SimFolder(const std::string& settings = {}, const std::string& library = SimLibraryPath());
    ~SimFolder();
    SimFolder(const SimFolder&) = delete;
    SimFolder& operator=(const SimFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // The call journal, one entry per driver call, e.g. "KestUsbOpen() -> 4097".
    std::vector<std::string> Journal() const;
    // Only the entry point names of the journal, in call order.
    std::vector<std::string> JournalNames() const;
    // The operation log as it stands, bytes unchanged (CR LF kept).
    std::string Log() const;

    // Holding a driver call open (sim/CallHold.h): the call-th call of the entry point
    // from now on waits inside the simulator, holding the programmer, until released.
    void HoldCall(const std::string& entryPoint, int call);
    bool CallIsHeld() const;
    void ReleaseCall();

private:
    std::filesystem::path previous_;
    std::filesystem::path path_;
};

// A partial simulator: the library built without the given export.
std::string SimVariantWithout(const std::string& entryPoint);
std::string SimVariant(const std::string& fileName);

// One sector of the simulated chips in bytes, written out rather than taken from the
// program's geometry, so that a wrong geometry fails the tests.
inline constexpr std::uint32_t kSector = 135168;

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& content);
void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

}  // namespace kest::test
