// Dump write: restores a dump file into the chip, each sector from the file offset
// equal to its chip address, leaving bad sectors alone while "Skip Bad Blocks" is ticked.
#pragma once

#include "flash/DumpRead.h"
#include "flash/FlashRun.h"

namespace kest {

bool CanRunDumpWrite(const DriverEntryPoints& entry);

// One run from the confirmed dialog on. Raises KestruneError when the driver refuses
// Write Verify, or when the file cannot be opened or does not hold the whole range;
// in those cases no sector is erased or written.
RunEnd RunDumpWrite(const FlashRun& run, const DumpRequest& request);

}  // namespace kest
