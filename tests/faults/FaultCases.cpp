/*
 * Builds the table of fault-injection cases: each case names a command, the driver calls to fail
 * with the call or sector where each one fails, and the Expectation the run must meet. The cases
 * come in six groups, from session and programmer commands through the short flash commands to
 * erase, read and write, and AllFaultCases joins them in that order. kCommands maps each Command
 * to its display name, action object name and Operation; InfoOf looks a row up for CaseName, which
 * turns each case into a test name. Small helpers fill the outcome, connection state, logged lines
 * and counters so each row stays short.
 */
#include "FaultCases.h"

#include <ostream>
#include <stdexcept>

namespace kest::test {

namespace {

// Failing this entry point right after another one covers the path where the driver cannot say
// what went wrong.
constexpr const char* kLastError = "KestGetLastError";
// Each flash command's group opens with a failure of this query, expected to raise.
constexpr const char* kProductQuery = "KestDevIsProdSupported";

// SelectFlash has no action object name. Erase, Read and Write are the only rows with an Operation
// other than None.
const CommandInfo kCommands[] = {
    {Command::Load, "Load", "actDLLLoad", Operation::None},
    {Command::Connect, "Connect", "actKestruneConnect", Operation::None},
    {Command::Disconnect, "Disconnect", "actKestruneDisconnect", Operation::None},
    {Command::Unload, "Unload", "actDLLUnload", Operation::None},
    {Command::SelectFlash, "SelectFlash", nullptr, Operation::None},
    {Command::ResetPLD, "ResetPLD", "actPLDReset", Operation::None},
    {Command::Reset, "Reset", "actKestruneReset", Operation::None},
    {Command::SetTimeOut, "SetTimeOut", "actKestruneSetTimeOut", Operation::None},
    {Command::DevEnter, "DevEnter", "actPLDDevEnter", Operation::None},
    {Command::DevExit, "DevExit", "actPLDDevExit", Operation::None},
    {Command::BlankCheck, "BlankCheck", "actFlashBlank", Operation::None},
    {Command::FlashReset, "FlashReset", "actFlashFlashReset", Operation::None},
    {Command::GetSize, "GetSize", "actFlashGetDeviceSize", Operation::None},
    {Command::StartCounter, "StartCounter", "actCounter", Operation::None},
    {Command::Erase, "Erase", "actFlashEraseSector", Operation::Erase},
    {Command::Read, "Read", "actFlashRead", Operation::Read},
    {Command::Write, "Write", "actFlashProgram", Operation::Write},
};

// The connected flag is the connection state expected afterwards. The Load, Connect, Disconnect
// and Unload rows whose fault leaves no open connection pass false.
Expectation Raised(bool connected = true)
{
    return {Outcome::Raised, connected};
}

// The dumpSectors value stays -1 unless given; the read cases pass a count that depends on which
// sector failed.
Expectation RaisedAfterLogging(std::vector<std::string> events, int dumpSectors = -1)
{
    Expectation expect{Outcome::Raised, true, std::move(events)};
    expect.dumpSectors = dumpSectors;
    return expect;
}

// The loader-version, PLD-status and flash-creation rows use this.
Expectation Ignored(bool connected = true)
{
    return {Outcome::Ignored, connected};
}

// Arguments follow the order of Expectation's aggregate: the events, then the erase and write
// error counts, then the sector, where -1 means none.
Expectation Logged(std::vector<std::string> events, std::uint32_t eraseErrors = 0, std::uint32_t writeErrors = 0,
                   int spoiledSector = -1)
{
    return {Outcome::Logged, true, std::move(events), eraseErrors, writeErrors, spoiledSector};
}

// A check read failed while Skip Bad Blocks is ticked: that sector is left as it was.
Expectation LeftAlone(std::string event, int sector)
{
    // Here unchecked is always one, since exactly one check read fails.
    Expectation expect = Logged({std::move(event)}, 0, 0, sector);
    expect.unchecked = 1;
    return expect;
}

// A driver failure, then the driver cannot say what it was.
std::vector<Fault> Unexplained(const char* entryPoint)
{
    // Both faults hit the first call: the entry point's first call fails, and so does the first
    // KestGetLastError call.
    return {{entryPoint, First}, {kLastError, First}};
}

// Erase and Write both expect this line before raising when the write-verify setting fails.
const char* const kWriteVerifyLine = "> An Error occured while setting Write Verify!";

// The sectors of the range are 2 to 7: sector 2 at 270336, sector 4 (the third) at 540672.
std::vector<FaultCase> SessionCases()
{
    // The connection state follows where the fault lands. Before KestUsbOpen succeeds, or once
    // KestUsbClose or a later refresh call is reached, the rows expect no connection; a
    // KestDevDestroy failure on Disconnect expects the connection still open.
    return {
        // Load refreshes the "Info" group.
        {Command::Load, {{"KestUsbDeviceCount", First}}, Raised(false)},
        {Command::Load, {{"KestUsbGetDLLVersion", First}}, Raised(false)},
        {Command::Load, {{"KestUsbGetDriverVersion", First}}, Raised(false)},
        {Command::Load, Unexplained("KestUsbDeviceCount"), Raised(false)},

        {Command::Connect, {{"KestUsbDeviceCount", First}}, Raised(false)},
        {Command::Connect, {{"KestUsbOpen", First}}, Raised(false)},
        {Command::Connect, {{"KestUsbGetLoaderVersion", First}}, Ignored()},
        {Command::Connect, {{"KestUsbGetPldStatus", First}}, Ignored()},
        // The second count is the refresh's: the connection is open by then and stays so.
        {Command::Connect, {{"KestUsbDeviceCount", Call(2)}}, Raised()},
        {Command::Connect, {{"KestUsbGetDLLVersion", First}}, Raised()},
        {Command::Connect, {{"KestUsbGetDriverVersion", First}}, Raised()},
        {Command::Connect, {{"KestUsbGetPLDID", First}}, Raised()},
        {Command::Connect, {{"KestDevCreate", First}}, Raised()},
        {Command::Connect, Unexplained("KestUsbOpen"), Raised(false)},

        {Command::Disconnect, {{"KestDevDestroy", First}}, Raised()},
        {Command::Disconnect, {{"KestUsbClose", First}}, Raised(false)},
        {Command::Disconnect, {{"KestUsbDeviceCount", First}}, Raised(false)},
        {Command::Disconnect, {{"KestUsbGetDLLVersion", First}}, Raised(false)},
        {Command::Disconnect, {{"KestUsbGetDriverVersion", First}}, Raised(false)},
        {Command::Disconnect, Unexplained("KestDevDestroy"), Raised()},

        {Command::Unload, {{"KestUsbClose", First}}, Raised(false)},
        {Command::Unload, Unexplained("KestUsbClose"), Raised(false)},

        {Command::SelectFlash, {{"KestUsbSelectFlash", First}}, Raised()},
        {Command::SelectFlash, {{"KestDevGetFlashID", First}}, Raised()},
        {Command::SelectFlash, {{"KestDevGetFullName", First}}, Raised()},
        {Command::SelectFlash, {{"KestDevGetProdName", First}}, Raised()},
        {Command::SelectFlash, {{"KestDevIsSupported", First}}, Raised()},
        {Command::SelectFlash, {{"KestDevCreateFlash", First}}, Ignored()},
        {Command::SelectFlash, {{kProductQuery, First}}, Raised()},
        {Command::SelectFlash, Unexplained("KestDevGetFlashID"), Raised()},
    };
}

std::vector<FaultCase> ProgrammerCases()
{
    // Each programmer command fails either on its own entry point alone or together with
    // KestGetLastError. Every row expects Raised with the connection kept.
    return {
        {Command::ResetPLD, {{"KestUsbResetPLD", First}}, Raised()},
        {Command::ResetPLD, Unexplained("KestUsbResetPLD"), Raised()},
        {Command::Reset, {{"KestUsbReset", First}}, Raised()},
        {Command::Reset, Unexplained("KestUsbReset"), Raised()},
        {Command::SetTimeOut, {{"KestUsbSetTimeOut", First}}, Raised()},
        {Command::SetTimeOut, Unexplained("KestUsbSetTimeOut"), Raised()},
        // The programmer answers "not yet" once, so the second attempt is inside the loop.
        {Command::DevEnter, {{"KestUsbDEVEnter", First}}, Raised()},
        {Command::DevEnter, {{"KestUsbDEVEnter", Call(2)}}, Raised()},
        {Command::DevEnter, Unexplained("KestUsbDEVEnter"), Raised()},
        {Command::DevExit, {{"KestUsbDEVExit", First}}, Raised()},
        {Command::DevExit, {{"KestUsbDEVExit", Call(2)}}, Raised()},
        {Command::DevExit, Unexplained("KestUsbDEVExit"), Raised()},
    };
}

std::vector<FaultCase> ShortFlashCases()
{
    // BlankCheck also asks for the device size, so its group fails that call as well as
    // KestFlashBlank.
    return {
        {Command::BlankCheck, {{kProductQuery, First}}, Raised()},
        {Command::BlankCheck, {{"KestFlashGetDeviceSize", First}}, Raised()},
        {Command::BlankCheck, {{"KestFlashBlank", First}}, Raised()},
        {Command::BlankCheck, Unexplained("KestFlashBlank"), Raised()},
        {Command::FlashReset, {{kProductQuery, First}}, Raised()},
        {Command::FlashReset, {{"KestFlashReset", First}}, Raised()},
        {Command::FlashReset, Unexplained("KestFlashReset"), Raised()},
        {Command::GetSize, {{kProductQuery, First}}, Raised()},
        {Command::GetSize, {{"KestFlashGetDeviceSize", First}}, Raised()},
        {Command::GetSize, Unexplained("KestFlashGetDeviceSize"), Raised()},
        {Command::StartCounter, {{kProductQuery, First}}, Raised()},
        {Command::StartCounter, {{"KestCounterGet", First}}, Raised()},
        {Command::StartCounter, {{"KestCounterReset", First}}, Raised()},
        {Command::StartCounter, {{"KestCounterStart", First}}, Raised()},
        {Command::StartCounter, {{"KestCounterGet", Call(2)}}, Raised()},  // the first poll
        {Command::StartCounter, Unexplained("KestCounterStart"), Raised()},
    };
}

std::vector<FaultCase> EraseCases()
{
    // The range is sectors 2 to 7, and the cycle number in each line is the sector plus one:
    // sector 2 is #3/6 and sector 4 is #5/6. The check read sits 2048 bytes into the sector
    // (272384 = 270336 + 2048), while erase errors report the sector start.
    return {
        {Command::Erase, {{kProductQuery, First}}, Raised()},
        {Command::Erase, {{"KestFlashSetWVerify", First}}, RaisedAfterLogging({kWriteVerifyLine})},
        {Command::Erase, Unexplained("KestFlashSetWVerify"), RaisedAfterLogging({kWriteVerifyLine})},
        {Command::Erase, {{"KestFlashRead", First}},
         LeftAlone("> Erase cycle #3/6, Flash Read Error occured at Address: 272384  (dec), while checking OOB bad "
                   "block byte.", 2)},
        {Command::Erase, {{"KestFlashRead", InSector(4)}},
         LeftAlone("> Erase cycle #5/6, Flash Read Error occured at Address: 542720  (dec), while checking OOB bad "
                   "block byte.", 4)},
        {Command::Erase, {{"KestFlashEraseSector", First}},
         Logged({"> Erase cycle #3/6, Flash Erase Error #1 occured at Address: 270336 (dec)"}, 1, 0, 2)},
        {Command::Erase, {{"KestFlashEraseSector", InSector(4)}},
         Logged({"> Erase cycle #5/6, Flash Erase Error #1 occured at Address: 540672 (dec)"}, 1, 0, 4)},
    };
}

std::vector<FaultCase> ReadCases()
{
    // A read fault raises after logging the failing sector's start address. The dumpSectors value
    // is 0 when sector 2, the first of the range, fails, and 2 when sector 4 fails after sectors 2
    // and 3.
    return {
        {Command::Read, {{kProductQuery, First}}, Raised()},
        {Command::Read, {{"KestFlashRead", First}},
         RaisedAfterLogging({"> Read cycle #3/6, Read Error occured at Address: 270336 (dec)"}, 0)},
        {Command::Read, {{"KestFlashRead", InSector(4)}},
         RaisedAfterLogging({"> Read cycle #5/6, Read Error occured at Address: 540672 (dec)"}, 2)},
        {Command::Read, Unexplained("KestFlashRead"),
         RaisedAfterLogging({"> Read cycle #3/6, Read Error occured at Address: 270336 (dec)"}, 0)},
    };
}

// A failed erase leaves the old data in place; the write then programs over it, and the
// driver's verification refuses the result, so that sector counts a write error too.
std::vector<FaultCase> WriteCases()
{
    // Rows with an erase fault expect both counters at 1 and both lines at the same address. A
    // write fault alone counts only a write error.
    return {
        {Command::Write, {{kProductQuery, First}}, Raised()},
        {Command::Write, {{"KestFlashSetWVerify", First}}, RaisedAfterLogging({kWriteVerifyLine})},
        {Command::Write, Unexplained("KestFlashSetWVerify"), RaisedAfterLogging({kWriteVerifyLine})},
        {Command::Write, {{"KestFlashRead", First}},
         LeftAlone("> Write cycle #3/6, Flash Read Error occured at Address: 272384  (dec), while checking OOB bad "
                   "block byte.", 2)},
        {Command::Write, {{"KestFlashRead", InSector(4)}},
         LeftAlone("> Write cycle #5/6, Flash Read Error occured at Address: 542720  (dec), while checking OOB bad "
                   "block byte.", 4)},
        {Command::Write, {{"KestFlashEraseSector", First}},
         Logged({"> Erase cycle #3/6, Flash Erase Error #1 occured at Address: 270336 (dec)",
                 "> Write cycle #3/6, Flash Write Error #1 occured at Address: 270336 (dec)"},
                1, 1, 2)},
        {Command::Write, {{"KestFlashEraseSector", InSector(4)}},
         Logged({"> Erase cycle #5/6, Flash Erase Error #1 occured at Address: 540672 (dec)",
                 "> Write cycle #5/6, Flash Write Error #1 occured at Address: 540672 (dec)"},
                1, 1, 4)},
        {Command::Write, {{"KestFlashWrite", First}},
         Logged({"> Write cycle #3/6, Flash Write Error #1 occured at Address: 270336 (dec)"}, 0, 1, 2)},
        {Command::Write, {{"KestFlashWrite", InSector(4)}},
         Logged({"> Write cycle #5/6, Flash Write Error #1 occured at Address: 540672 (dec)"}, 0, 1, 4)},
    };
}

// Sector faults print as Sector plus the number. Call faults print First for call 1 and Call plus
// the number otherwise, so Call(2) gives Call2.
std::string WhereName(const Where& where)
{
    if (where.kind == Where::Kind::Sector)
        return "Sector" + std::to_string(where.number);
    return where.number == 1 ? "First" : "Call" + std::to_string(where.number);
}

}  // namespace

const CommandInfo& InfoOf(Command command)
{
    // This is a linear search over kCommands. A Command without a row throws logic_error, so every
    // command a case uses needs a row here.
    for (const CommandInfo& info : kCommands)
        if (info.command == command)
            return info;
    throw std::logic_error("command missing from the command table");
}

std::vector<FaultCase> AllFaultCases()
{
    std::vector<FaultCase> cases;
    // Groups are appended in this fixed order, which sets the order of the cases. Each group
    // function builds a fresh vector on every call.
    for (auto part : {SessionCases, ProgrammerCases, ShortFlashCases, EraseCases, ReadCases, WriteCases}) {
        std::vector<FaultCase> more = part();
        cases.insert(cases.end(), more.begin(), more.end());
    }
    return cases;
}

std::string CaseName(const FaultCase& c)
{
    // Starts from the command's display name and appends the entry point and place of each fault.
    // Unexplained("KestUsbOpen") on Connect gives
    // Connect_KestUsbOpen_First_KestGetLastError_First.
    std::string name = InfoOf(c.command).name;
    for (const Fault& fault : c.faults)
        name += std::string("_") + fault.entryPoint + "_" + WhereName(fault.where);
    return name;
}

// Lets gtest print a case by its name rather than its raw bytes.
void PrintTo(const FaultCase& c, std::ostream* out)
{
    *out << CaseName(c);
}

// The text depends on the entry point name alone, so the expected message can be rebuilt for any
// entry point.
std::string ErrorTextOf(const std::string& entryPoint)
{
    return entryPoint + " refused by the programmer";
}

}  // namespace kest::test
