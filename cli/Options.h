// What the command line asked for, as typed: numbers stay text until they are checked
// by the same rule as the window's dialog fields.
#pragma once

#include <string>
#include <vector>

namespace kest::cli {

struct Options {
    std::string command;
    std::string library;  // empty: Kestrune.dll in the working folder
    bool json = false;
    std::string flash;  // "0" or "1"; empty when not given
    // The dialogs' fields, and the sector-based shorthand for them; empty when not given.
    std::string address;
    std::string bytes;
    std::string first;
    std::string sectors;
    bool all = false;  // erase and write: the whole chip
    std::string file;
    bool writeVerify = true;    // the "Write Verify" box, ticked as in the window
    bool skipBadBlocks = true;  // the "Skip Bad Blocks" box, ticked as in the window
    bool fileStartsAtFirstSector = false;  // the verify dialog's box, clear by default
    std::string bitflipsPerPage = "0";     // verify: bit errors allowed per page
    std::string passes = "1";              // read: 2 reads each sector until two reads agree
    // convert: "data-only" or "spare-only", the bad-block policy word, and OUT (IN is file).
    std::string imageKind;
    std::string badBlockPolicy = "keep";
    std::string output;
    // compare: the two dumps; merge: the reads (OUT is output).
    std::vector<std::string> inputs;
    // merge and verify: decode the steps by the dump's ECC (schemeFile, else detected).
    bool ecc = false;
    // ecc: "detect" or "correct", the scheme file (written by detect, read by correct,
    // merge and verify),
    // the primitive polynomials to try besides the default ones, and correct's image kind.
    std::string eccAction;
    std::string schemeFile;
    std::vector<std::string> polynomials;
    bool dataOnly = false;
    // The restore's shortcuts, the "Flash Write" dialog's boxes; clear by default.
    bool skipBlank = false;
    bool onlyChanged = false;
    // What a read does with the partial file an earlier read of its name left.
    bool resume = false;
    bool restart = false;
    std::string rx = "5000";
    std::string tx = "5000";
};

}  // namespace kest::cli
