// The fault sweep's table: for each command of the window, each entry point its run
// calls, made to fail on its first call within the command and, in the long
// operations, on a call inside the sector loop; and what the user must then see.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace kest::test {

// The sweep's chip and range: sectors 2 to 7 of a 16-sector chip, so that a cycle
// number (sector + 1) never equals the position in the range.
inline constexpr std::uint32_t kChipSectors = 16;
inline constexpr std::uint32_t kFirstSector = 2;
inline constexpr std::uint32_t kRangeSectors = 6;

enum class Command {
    Load, Connect, Disconnect, Unload, SelectFlash, ResetPLD, Reset, SetTimeOut, DevEnter, DevExit,
    BlankCheck, FlashReset, GetSize, StartCounter, Erase, Read, Write,
};

enum class Operation { None, Erase, Read, Write };

struct CommandInfo {
    Command command;
    const char* name;
    const char* action;  // none: the command is the click on "Flash 0"
    Operation operation;
};
const CommandInfo& InfoOf(Command command);

// Which call of an entry point fails: the Nth within the command, or every call that
// touches a sector (the simulator's address rule, which needs no counting).
struct Where {
    enum class Kind { Call, Sector } kind;
    std::uint32_t number;
};
inline constexpr Where First{Where::Kind::Call, 1};
constexpr Where Call(std::uint32_t n) { return {Where::Kind::Call, n}; }
constexpr Where InSector(std::uint32_t sector) { return {Where::Kind::Sector, sector}; }

struct Fault {
    const char* entryPoint;
    Where where;
};

enum class Outcome {
    Raised,   // the command ends with the driver's error text (or the fallback when that fails too)
    Ignored,  // the result is not looked at: the command completes without a word
    Logged,   // a long operation logs the failure, counts it where it counts, and completes
};

struct Expectation {
    Outcome outcome;
    bool connected = true;  // afterwards
    // Long operations: the entries after the header up to the summary, "> " included.
    std::vector<std::string> events = {};
    std::uint32_t eraseErrors = 0;
    std::uint32_t writeErrors = 0;
    int spoiledSector = -1;  // the sector of the range left without the run's result
    int dumpSectors = -1;    // dump read: whole sectors in the partial file; -1: no file made
    std::uint32_t unchecked = 0;  // sectors left alone because their check read failed
};

struct FaultCase {
    Command command;
    std::vector<Fault> faults;
    Expectation expect;
};

std::vector<FaultCase> AllFaultCases();
std::string CaseName(const FaultCase& c);
void PrintTo(const FaultCase& c, std::ostream* out);

// The text the simulator reports for an injected failure of this entry point.
std::string ErrorTextOf(const std::string& entryPoint);

}  // namespace kest::test
