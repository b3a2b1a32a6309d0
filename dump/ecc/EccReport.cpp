/*
 * Turns detection and correction results into one-line reports. DetectionReport tells apart a
 * sample with no informative step, a detection that found nothing, and a found scheme.
 * CorrectReport covers a stopped run first, then the tally, the first uncorrectable places, the
 * bad sectors and any manifest warning.
 */
#include "dump/ecc/EccReport.h"

#include <cmath>
#include <cstdio>

namespace kest::ecc {

namespace {

// Uncorrectable steps a report names; the JSON lists them all (up to the result's cap).
constexpr std::size_t kStepsInReport = 8;

std::string Percent(double share)
{
    char text[16];
    // One decimal place: a confidence of 0.9731 prints as 97.3%.
    std::snprintf(text, sizeof text, "%.1f%%", share * 100);
    return text;
}

// "2^-104": the share a spare without code would match by chance.
std::string ChanceText(double chance)
{
    // The exponent is log2 rounded to a whole number. A chance of 0 prints as 0, since its log2 is
    // not finite.
    return chance > 0 ? "2^" + std::to_string(static_cast<long>(std::lround(std::log2(chance)))) : "0";
}

std::string PlaceText(const StepPlace& place)
{
    return "page " + std::to_string(place.page) + " step " + std::to_string(place.step);
}

}  // namespace

std::string DetectionReport(const std::string& dump, const Detection& detection)
{
    if (!detection.Found()) {
        if (detection.sampledSteps == 0)
            return "No ECC found in " + dump + ": it has no written page that carries one.";
        return "No ECC found in " + dump + ": the best candidate, " + DescribeScheme(detection.scheme) + ", fits " +
               std::to_string(detection.codewordSteps) + " of " + std::to_string(detection.sampledSteps) +
               " sampled steps.";
    }
    return "ECC of " + dump + ": " + DescribeScheme(detection.scheme) + "; " + Percent(detection.confidence) +
           " of " + std::to_string(detection.sampledSteps) + " sampled steps are codewords (by chance: " +
           ChanceText(detection.chance) + ").";
}

std::string CorrectReport(const CorrectRequest& request, const CorrectResult& result)
{
    const bool writes = !request.output.empty();
    if (result.stopped)
        return writes ? "Correction stopped; " + request.output + " has not been made." : "Check stopped.";
    const EccTally& tally = result.tally;
    std::string line = writes ? std::string(request.dataOnly ? "Corrected data " : "Corrected dump ") +
                                    request.output + " written from "
                              : request.input + " checked: ";
    line += std::to_string(tally.pages) + " pages" + (writes ? " of " + request.input : std::string()) + " (" +
            std::to_string(tally.erasedPages) + " erased): " + std::to_string(tally.stepsClean) + " steps clean, " +
            std::to_string(tally.stepsCorrected) + " corrected (" + std::to_string(tally.bitsCorrected) + " bits), " +
            std::to_string(tally.stepsUncorrectable) + " uncorrectable";
    if (tally.stepsUncorrectable != 0) {
        line += " (";
        // At most kStepsInReport places are named from the result's list. ", ..." follows when the
        // tally's count, which goes on past the list, is larger.
        for (std::size_t i = 0; i < result.uncorrectable.size() && i < kStepsInReport; ++i)
            line += (i == 0 ? "" : ", ") + PlaceText(result.uncorrectable[i]);
        if (tally.stepsUncorrectable > kStepsInReport)
            line += ", ...";
        line += writes ? "; left as read)" : ")";
    }
    // Bad sectors are counted whether or not the run wrote anything, as their pages were never
    // corrected.
    line += "; " + std::to_string(result.badSectors.size()) + " bad sector/s left as read.";
    if (!result.manifestWarning.empty())
        line += " " + request.output + " has no manifest: " + result.manifestWarning + ".";
    return line;
}

}  // namespace kest::ecc
