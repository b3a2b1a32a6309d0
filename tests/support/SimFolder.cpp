/*
 * Gives each test a fresh temporary working folder with the simulated programmer in it. The
 * constructor copies the library in as Kestrune.dll and writes KestruneSim.ini with the journal
 * and hold-file lines ahead of the caller's settings. It then moves the process into the folder,
 * and the destructor moves it back and deletes everything. The journal and log readers only read
 * files the simulator writes there. HoldCall, CallIsHeld and ReleaseCall use files to talk to the
 * simulator: a hold file asks for a call to be held, and a ".held" marker beside it shows that the
 * call is waiting.
 */
#include "SimFolder.h"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace kest::test {

namespace fs = std::filesystem;

namespace {

// Written into the settings as hold_file and written by HoldCall. The marker that CallIsHeld
// checks is this name with ".held" added.
constexpr const char* kHoldFile = "calls.hold";

fs::path MakeUniqueFolder()
{
    std::random_device seed;
    std::mt19937_64 random(seed());
    // create_directory returns false when the name already exists, so a name already taken is
    // skipped. After 100 tries the constructor fails.
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = fs::temp_directory_path() / ("marrowfen-test-" + std::to_string(random()));
        if (fs::create_directory(candidate))
            return candidate;
    }
    throw std::runtime_error("cannot create a temporary folder");
}

}  // namespace

SimFolder::SimFolder(const std::string& settings, const std::string& library)
    : previous_(fs::current_path()), path_(MakeUniqueFolder())
{
    fs::copy_file(library, path_ / "Kestrune.dll");
    // The caller's settings come last, so an empty string still leaves the journal and the hold
    // file set.
    WriteFile(path_ / "KestruneSim.ini", "journal = calls.journal\nhold_file = " + std::string(kHoldFile) + "\n" +
                                             settings + "\n");
    // The move into the folder comes last, once the library and settings are in place.
    fs::current_path(path_);
}

SimFolder::~SimFolder()
{
    // These are the error_code forms, so the destructor never throws. The process leaves the
    // folder before the folder is removed.
    std::error_code ignored;
    fs::current_path(previous_, ignored);
    fs::remove_all(path_, ignored);
}

std::vector<std::string> SimFolder::Journal() const
{
    std::vector<std::string> lines;
    // If the simulator has written no journal, the stream fails and the result is empty.
    std::ifstream in(path_ / "calls.journal");
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> SimFolder::JournalNames() const
{
    std::vector<std::string> names;
    for (const std::string& line : Journal())
        names.push_back(line.substr(0, line.find('(')));
    return names;
}

std::string SimFolder::Log() const
{
    // If the log file does not exist, nothing is read and the result is an empty string.
    return ReadFile(path_ / "KestruneLog.txt");
}

void SimFolder::HoldCall(const std::string& entryPoint, int call)
{
    // Truncates the file, so only the latest hold request stands, written as "name N".
    WriteFile(path_ / kHoldFile, entryPoint + " " + std::to_string(call) + "\n");
}

bool SimFolder::CallIsHeld() const
{
    std::error_code ignored;
    // This only checks for the ".held" marker. Nothing in this class creates it.
    return fs::exists(path_ / (std::string(kHoldFile) + ".held"), ignored);
}

void SimFolder::ReleaseCall()
{
    std::error_code ignored;
    // Removing both files leaves no hold request for any later call.
    fs::remove(path_ / (std::string(kHoldFile) + ".held"), ignored);
    fs::remove(path_ / kHoldFile, ignored);
}

std::string SimVariantWithout(const std::string& entryPoint)
{
    // For example, "KestUsbDEVExit" gives Kestrune_without_KestUsbDEVExit.dll in the variant
    // folder.
    return SimVariant("Kestrune_without_" + entryPoint + ".dll");
}

std::string SimVariant(const std::string& fileName)
{
    return (fs::path(SimVariantFolder()) / fileName).string();
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void WriteFile(const fs::path& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // A write that fails throws and names the path, so a test stops before it runs against missing
    // settings or chip data.
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

void WriteBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

}  // namespace kest::test
