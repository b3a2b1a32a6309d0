// ecc detect and ecc correct: the error-correcting code of a raw dump, found by sampling
// and applied to every step. No programmer, no session.

#include "cli/Commands.h"
#include "cli/Input.h"
#include "cli/Progress.h"
#include "cli/StopSignal.h"
#include "dump/DumpFamily.h"
#include "dump/ecc/EccCorrect.h"
#include "dump/ecc/EccDetect.h"
#include "dump/ecc/EccReport.h"

namespace kest::cli {

namespace {

// Each text goes through FieldNumber, so decimal or 0x hexadecimal up to kLargestField is
// accepted; the first bad one throws BadInput. No --polynomial gives an empty list.
std::vector<std::uint32_t> Polynomials(const Options& options)
{
    std::vector<std::uint32_t> polynomials;
    for (const std::string& text : options.polynomials)
        polynomials.push_back(FieldNumber("--polynomial", text));
    return polynomials;
}

// Written whether or not a scheme was found, so a failed detection still reports its confidence
// and sample counts.
void AddDetection(Json& figures, const ecc::Detection& detection)
{
    figures["scheme"] = ecc::SchemeJson(detection.scheme);
    figures["confidence"] = detection.confidence;
    figures["chance"] = detection.chance;
    figures["sampled_steps"] = detection.sampledSteps;
    figures["codeword_steps"] = detection.codewordSteps;
    figures["sampled_pages"] = detection.sampledPages;
}

// Only the extra polynomials are set; every other detection setting keeps the DetectOptions
// default.
ecc::Detection Detect(const std::string& dump, const Options& options)
{
    ecc::DetectOptions detectOptions;
    detectOptions.polynomials = Polynomials(options);
    return ecc::DetectScheme(dump, detectOptions);
}

// The scheme file name is checked against the dump, its manifest name and the library before
// sampling, so a clash is refused before any detection work.
CommandResult EccDetect(const Options& options)
{
    const std::string& dump = options.file;
    if (!options.schemeFile.empty())
        ecc::RefuseEccOutput(options.schemeFile, {dump, DumpFamily(dump).ManifestName()}, LibraryPath(options));
    const ecc::Detection detection = Detect(dump, options);
    CommandResult result{detection.Found() ? kSuccess : kProblemFound, ecc::DetectionReport(dump, detection)};
    // The scheme file is written only on success; a failed detection gives kProblemFound and
    // leaves no file.
    if (detection.Found() && !options.schemeFile.empty()) {
        ecc::WriteSchemeFile(options.schemeFile, detection.scheme);
        result.line += " Scheme written to " + options.schemeFile + ".";
    }
    result.figures["input"] = dump;
    AddDetection(result.figures, detection);
    return result;
}

CommandResult EccCorrect(const CommandContext& context)
{
    const Options& options = context.options;
    // The scheme member starts empty ({}) and is filled by one of the two branches below.
    ecc::CorrectRequest request{options.file, options.output, {}, options.dataOnly,
                                std::string("marrowfen-cli ") + MARROWFEN_VERSION, LibraryPath(options)};
    ecc::Detection detection;
    if (!options.schemeFile.empty()) {
        // With a scheme file no detection runs; detection keeps its default, and its figures are
        // left out further down.
        request.scheme = ecc::ReadSchemeFile(options.schemeFile);
    } else {
        // The output is checked before the dump is sampled, as a correction with a scheme is.
        ecc::RefuseEccOutput(request.output, {request.input}, request.libraryFile);
        detection = Detect(request.input, options);
        // Returns before the progress bar is created or anything is written.
        if (!detection.Found()) {
            CommandResult none{kProblemFound, ecc::DetectionReport(request.input, detection) + " Nothing has been written; name "
                                                                                        "the scheme with --scheme FILE."};
            AddDetection(none.figures, detection);
            return none;
        }
        request.scheme = detection.scheme;
    }

    ProgressLine progress(context.progress, context.terminal, "ecc correct", SectorsOfFile(request.input));
    // The first callback only polls the stop signal and ignores the byte counts; the second steps
    // the bar once each time it is called, ignoring all its arguments.
    const ecc::CorrectResult result = ecc::CorrectDump(
        request, [](std::uint64_t, std::uint64_t) { return !StopSignalled(); },
        [&](std::uint32_t, const ecc::EccTally&, bool) { progress.Step(); });
    progress.Finish();

    const ecc::EccTally& tally = result.tally;
    // Any uncorrectable step makes the run kProblemFound; a stop is flagged separately.
    CommandResult corrected{tally.stepsUncorrectable != 0 ? kProblemFound : kSuccess, ecc::CorrectReport(request, result)};
    corrected.stopped = result.stopped;
    Json& figures = corrected.figures;
    figures["input"] = request.input;
    figures["output"] = request.output;
    figures["data_only"] = request.dataOnly;
    figures["scheme"] = ecc::SchemeJson(request.scheme);
    if (options.schemeFile.empty()) {
        figures["confidence"] = detection.confidence;
        figures["sampled_steps"] = detection.sampledSteps;
    }
    figures["pages"] = tally.pages;
    figures["erased_pages"] = tally.erasedPages;
    figures["steps_clean"] = tally.stepsClean;
    figures["steps_corrected"] = tally.stepsCorrected;
    figures["bits_corrected"] = tally.bitsCorrected;
    figures["uncorrectable_steps"] = tally.stepsUncorrectable;
    Json places = Json::array();
    // Each step that could not be corrected is listed by page and step number.
    for (const ecc::StepPlace& place : result.uncorrectable)
        places.push_back({{"page", place.page}, {"step", place.step}});
    figures["uncorrectable"] = places;
    figures["bad_sectors"] = result.badSectors;
    figures["stopped"] = result.stopped;
    return corrected;
}

}  // namespace

CommandResult Ecc(const CommandContext& context)
{
    // Any eccAction other than "detect", including an empty one, runs correct. DumpInputError from
    // either path becomes BadInput, while a BadInput already thrown passes through unchanged.
    try {
        if (context.options.eccAction == "detect")
            return EccDetect(context.options);
        return EccCorrect(context);
    } catch (const DumpInputError& error) {
        throw BadInput(error.what());
    }
}

}  // namespace kest::cli
