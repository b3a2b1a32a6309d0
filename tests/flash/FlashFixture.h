// The long flash operations run against the simulated programmer, with a host that
// stands in for the window and a clock that always tells the same two moments.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "SimFolder.h"
#include "driver/DriverLibrary.h"
#include "flash/ChipMap.h"
#include "flash/FlashRun.h"

namespace kest::test {

// What the system says of a file that is not there, after the message that names it.
inline const std::string kNoSuchFile = std::make_error_code(std::errc::no_such_file_or_directory).message();

class FakeHost : public OperationHost {
public:
    bool WriteVerifyChecked() const override { return writeVerify; }
    bool SkipBadBlocksChecked() const override { return skipBadBlocks; }
    int SelectedFlashIndex() const override { return flashIndex; }
    void SetProgressRange(int maximum) override;
    void StepProgress() override;
    void ResetProgress() override { position = 0; ++resets; }
    void ProcessEvents() override;
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    bool StopRequested() const override { return stopAfterSteps >= 0 && steps >= stopAfterSteps; }
    void SectorOutcome(std::uint32_t sector, SectorState state) override { chipMap.Record(sector, state); }
    SteadyClock::time_point Now() const override { return now ? now() : OperationHost::Now(); }
    // Each final line with the number of messages shown before it.
    void ShowFinalProgressText(const std::string& text) override
    {
        finalLines.push_back(text + " [" + std::to_string(messages.size()) + " messages before]");
    }

    bool writeVerify = true;
    bool skipBadBlocks = true;
    int flashIndex = 0;
    int maximum = -1;  // -1: never set
    int position = 0;
    int steps = 0;
    int resets = 0;
    int processEventsCalls = 0;
    // Runs on every ProcessEvents call, with the number of that call (from 1).
    std::function<void(FakeHost&, int call)> onProcessEvents;
    std::vector<std::string> messages;
    // Asks for a stop once the bar has stepped this often; -1: never.
    int stopAfterSteps = -1;
    ChipMap chipMap;  // every sector outcome the runs reported
    // The run's clock; none: the real one.
    std::function<SteadyClock::time_point()> now;
    std::vector<std::string> finalLines;
};

inline const LogStamp kStartStamp{"05/14/24", "13:02:11"};
inline const LogStamp kEndStamp{"05/14/24", "13:05:40"};

// The titles of each run's block in the log.
inline const std::string kReadStart = "START DUMP READING PROCESS: ";
inline const std::string kReadEnd = "END DUMP READING PROCESS: ";
inline const std::string kWriteStart = "START DUMP WRITING PROCESS: ";
inline const std::string kWriteEnd = "END DUMP WRITING PROCESS: ";
inline const std::string kVerifyStart = "START DUMP VERIFYING PROCESS: ";
inline const std::string kVerifyEnd = "END DUMP VERIFYING PROCESS: ";
inline const std::string kEraseStart = "START ERASE SECTORS PROCESS: ";
inline const std::string kEraseEnd = "END ERASE SECTORS PROCESS: ";
// The options lines of a run with Write Verify and Skip Bad Blocks both selected.
inline const std::string kBothOptions = "\n> Write Verify: SELECTED\n\n> Skip Bad Blocks: SELECTED\n";

// Each \n of the text as the CR LF the log file holds.
std::string Crlf(const std::string& text);
// The whole block one run appends, with the fixture's two stamps.
std::string Block(const std::string& startTitle, const std::string& body, const std::string& endTitle);
// A block left by an error: header and the lines written before it.
std::string Unfinished(const std::string& startTitle, const std::string& body);
// A journal line of the simulator: "Name(a, b) -> result".
std::string Call(const char* name, std::initializer_list<std::uint64_t> args, std::int64_t result);

// Dump content for sectors [first, first + count): bytes that tell sector and place
// apart, a good bad-block byte (0xFF) except in the sectors listed as bad (0x00).
std::string PatternSectors(std::uint32_t first, std::uint32_t count, std::initializer_list<std::uint32_t> bad = {});

class FlashFixture : public testing::Test {
protected:
    // A simulator folder with these settings, connected, with a flash object for chip 0.
    void Start(const std::string& settings);
    void TearDown() override;

    FlashRun Run();
    // Calls() and CallNames() from now on leave out the calls made so far.
    void MarkCalls();
    // Driver calls made since Start (or the last mark), as journal lines.
    std::vector<std::string> Calls() const;
    std::vector<std::string> CallNames() const;
    // The chip's sectors, straight from the simulator.
    std::string ChipSectors(std::uint32_t first, std::uint32_t count) const;
    std::string Log() const { return folder->Log(); }
    std::string FilePath(const std::string& name) const { return (folder->Path() / name).string(); }

    std::unique_ptr<SimFolder> folder;
    DriverLibrary library;
    Handle usb = 0;
    Handle dev = 0;
    Handle flash = 0;
    FakeHost host;
    std::vector<LogStamp> stamps{kStartStamp, kEndStamp};
    std::size_t stampsTaken = 0;

private:
    std::size_t setupCalls_ = 0;
};

}  // namespace kest::test
