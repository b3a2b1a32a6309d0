// The one-line reports of a compare and of a merge, the same in the command line's
// output and in the window.
#pragma once

#include <string>

#include "dump/DumpCompare.h"
#include "dump/DumpMerge.h"

namespace kest {

// "A and B differ in 2 of 9 sector/s (3, 5): 4 bit/s 0->1, 1 bit/s 1->0." and the line
// verdict after it, or "A and B are equal: 9 sector/s.", or "Compare stopped after ...".
std::string CompareReport(const std::string& a, const std::string& b, const CompareResult& result);
// "Dump OUT written: the majority of 3 reads over 9 sector/s; ..." with the sectors
// where the reads disagreed and the bits without majority, what decoding found in each
// read when the merge decoded them, or "Merge stopped; ...".
std::string MergeReport(const MergeRequest& request, const MergeResult& result);

}  // namespace kest
