// A working folder with the simulated programmer, and the real marrowfen-cli run in it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CliProcess.h"
#include "SimFolder.h"

namespace kest::test {

// Two small chips keep every run short; chip 0 keeps its bad sector 5.
inline constexpr const char* kSmallChips = "chip0.sectors = 16\nchip1.sectors = 16\n";

// The end of the result line of a run whose log holds more than the line says.
inline const std::string kCheckLog = " Check the log for the details.\n";

// A dump of whole sectors whose bad-block bytes all say good.
void WriteDump(const std::string& name, std::uint32_t sectors, char fill = '\x5A');

// The log with every "MM/DD/YY (HH:MM:SS)" stamp replaced, so that two runs compare.
std::string WithoutStamps(const std::string& log);

// Journal lines without the product queries of the window's idle-time enabling rules.
std::vector<std::string> WithoutIdleQueries(const std::vector<std::string>& journal);

}  // namespace kest::test
