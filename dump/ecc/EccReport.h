// The results of detection and correction in words, as the command line prints them and
// the window shows them.
#pragma once

#include <string>

#include "dump/ecc/EccCorrect.h"
#include "dump/ecc/EccDetect.h"

namespace kest::ecc {

// "ECC of d.bin: BCH t=8 over ...; 99.2% of 512 sampled steps are codewords (by chance:
// 2^-104)." or "No ECC found in d.bin: ..."
std::string DetectionReport(const std::string& dump, const Detection& detection);

// "Corrected dump OUT written from 128 pages of IN (1 erased): 502 steps clean, ..."; a
// run without output: "IN checked: ...".
std::string CorrectReport(const CorrectRequest& request, const CorrectResult& result);

}  // namespace kest::ecc
