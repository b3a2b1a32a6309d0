/*
 * Builds the marrowfen-cli command line with CLI11 and parses it into a single Options record.
 * ParseArguments makes the app and its top-level options, then AddCommands registers every
 * subcommand. Each helper binds its options and flag callbacks to fields of that same Options by
 * reference, so parsing fills the fields in place; app and options must therefore outlive the
 * parse, which holds because both are locals of ParseArguments. Help and version requests end with
 * CLI11's own exit code and no options, and any other parse error yields one message line and
 * kBadInput. On success the name of the chosen top-level subcommand goes into options.command.
 */
#include "cli/Arguments.h"

#include <CLI/CLI.hpp>

#include <string>

#include "cli/ExitCode.h"
#include "driver/KestruneError.h"

namespace kest::cli {

namespace {

constexpr const char* kDescription =
    "marrowfen-cli: every flash operation of the Kestrune USB NAND programmer from the command line.\n"
    "Each subcommand is a whole session: it loads the driver library, connects, selects the chip where\n"
    "one is needed, runs, disconnects and unloads. The driver library is loaded from the working folder\n"
    "(see --library): run marrowfen-cli only in a folder you trust. Long operations append to\n"
    "KestruneLog.txt in the working folder. Numbers are decimal, or hexadecimal after 0x.";

// Name and help text of a subcommand whose only option is --flash.
struct ShortFlashCommand {
    const char* name;
    const char* help;
};

// The loop in AddCommands turns each entry into a subcommand that takes --flash alone.
constexpr ShortFlashCommand kShortFlashCommands[] = {
    {"blank", "Blank check of the chip"},
    {"size", "Size of the chip in bytes"},
    {"reset", "Flash reset"},
    {"counter", "Run the bus counter probe once"},
};

void AddFlash(CLI::App& command, Options& options)
{
    // required() makes the parse fail when --flash is absent; the type name changes only the help
    // text.
    command.add_option("--flash", options.flash, "The chip: 0 or 1")->required()->type_name("0|1");
}

// The range options. Without a count, read, verify and scan run to the chip's end; erase
// and write need a count or --all.
void AddRange(CLI::App& command, Options& options, const std::string& verb, bool changesChip)
{
    auto* address =
        command.add_option("--address", options.address, "Start address in bytes, default 0")->type_name("BYTES");
    // --first and --address both set the start, so each excludes the other; only options.first is
    // filled here, and the help gives the byte multiple it stands for.
    auto* first = command.add_option("--first", options.first, "First sector; stands for --address FIRST*135168")
                      ->type_name("SECTOR")
                      ->excludes(address);
    // The help suffix depends on the verb: AddRange(read, "read", false) shows "Bytes to read,
    // default up to the chip's end", while write shows only "Bytes to write".
    const std::string untilTheEnd = changesChip ? "" : ", default up to the chip's end";
    auto* bytes = command.add_option("--bytes", options.bytes, "Bytes to " + verb + untilTheEnd)->type_name("BYTES");
    auto* sectors = command.add_option("--sectors", options.sectors, "Number of sectors" + untilTheEnd)
                        ->type_name("COUNT")
                        ->excludes(bytes);
    // Only write and erase get --all, and it excludes all four range options, so a whole-chip run
    // cannot also carry a start or a count.
    if (changesChip)
        command.add_flag("--all", options.all, "The whole chip, as large as the driver says it is")
            ->excludes(address)
            ->excludes(first)
            ->excludes(bytes)
            ->excludes(sectors);
}

void AddOptionBoxes(CLI::App& command, Options& options)
{
    // These callbacks can only set the fields to false; when a flag is absent, the field keeps
    // whatever value Options starts with.
    command.add_flag_callback("--no-write-verify", [&options] { options.writeVerify = false; },
                              "Clear the \"Write Verify\" option");
    command.add_flag_callback("--no-skip-bad-blocks", [&options] { options.skipBadBlocks = false; },
                              "Clear the \"Skip Bad Blocks\" option: bad blocks are then only counted");
}

void AddConvert(CLI::App& app, Options& options)
{
    auto* convert = app.add_subcommand(
        "convert", "Export a dump as a data-only or spare-only image; needs no programmer");
    auto* data = convert->add_flag_callback("--data-only", [&options] { options.imageKind = "data-only"; },
                                            "Write the 2048 data bytes of each page (what UBI tools read)");
    auto* spare = convert->add_flag_callback("--spare-only", [&options] { options.imageKind = "spare-only"; },
                                             "Write the 64 spare bytes of each page");
    // Both flags write the same imageKind field, so the exclusion turns giving both into a parse
    // error instead of letting the later flag silently win.
    data->excludes(spare);
    // The policy string is stored exactly as given; the type name shows the choices in help but
    // does not restrict the value.
    convert->add_option("--bad-blocks", options.badBlockPolicy,
                        "What becomes of a sector marked bad (by IN.json when there, else by its bad-block\n"
                        "byte): keep copies it, pad writes 0xFF in its place, skip leaves it out; default keep")
        ->type_name("keep|pad|skip");
    // Both positionals are required, so convert without IN and OUT is a parse error.
    convert->add_option("in", options.file, "Raw dump to read")->required();
    convert->add_option("out", options.output, "Image to write (made as OUT.part, then renamed)")->required();
}

// --ecc and the --scheme that names its code, for the commands that decode on the way.
CLI::Option* AddEccUse(CLI::App& command, Options& options, const std::string& help)
{
    // needs(ecc) makes --scheme without --ecc a parse error. The --ecc option is returned so that
    // verify can make --bitflips-per-page exclude it.
    auto* ecc = command.add_flag("--ecc", options.ecc, help);
    command.add_option("--scheme", options.schemeFile, "The scheme to decode by, as ecc detect --scheme wrote it")
        ->type_name("FILE")
        ->needs(ecc);
    return ecc;
}

void AddDumpTools(CLI::App& app, Options& options)
{
    auto* compare = app.add_subcommand(
        "compare", "Compare two dumps sector by sector and name the data lines the flipped bits sit on; needs no\n"
                   "programmer");
    // expected(2) takes exactly two positional words, in order, into options.inputs.
    compare->add_option("files", options.inputs, "The two dumps, A and B (a bit 0 in A and 1 in B is a 0->1 flip)")
        ->required()
        ->expected(2);

    auto* merge = app.add_subcommand(
        "merge", "Write the bitwise majority of three or more reads of one chip; needs no programmer");
    merge->add_option("out", options.output, "Dump to write (made as OUT.part, then renamed), with OUT.json")
        ->required();
    // expected(1, -1) gathers every remaining positional word into options.inputs.
    merge->add_option("reads", options.inputs,
                      "Three or more reads of the same range; where they split evenly, the first one's bit is kept")
        ->required()
        ->expected(1, -1);
    // The returned --ecc option is not needed here, since merge has nothing that excludes it.
    AddEccUse(*merge, options,
              "Correct every read's steps within the dump's ECC before the vote, so that reads differing\n"
              "only by flips the code corrects agree; the scheme is detected from the first read");
}

void AddEcc(CLI::App& app, Options& options)
{
    auto* ecc = app.add_subcommand(
        "ecc", "Find the error-correcting code of a raw dump (Hamming or BCH) and correct it; needs no programmer");
    // A bare "ecc" is a parse error: exactly one of detect or correct must follow it.
    ecc->require_subcommand(1);
    // detect and correct both add --polynomial to the same options.polynomials vector; as a vector
    // option it accepts repeats and keeps every value.
    auto addPolynomials = [&options](CLI::App& command) {
        command.add_option("--polynomial", options.polynomials,
                           "A primitive polynomial of GF(2^13) or GF(2^14) to try besides the default ones\n"
                           "(0x201B and 0x4443), with its x^m term; may be given more than once")
            ->type_name("POLY");
    };
    auto* detect = ecc->add_subcommand(
        "detect", "Sample the written pages and name the code, its step, t, where its bytes sit and a confidence;\n"
                  "exits 1 when no ECC is found");
    // detect and correct share options.schemeFile: detect writes a scheme to it, and correct reads
    // one from it.
    detect->add_option("--scheme", options.schemeFile, "Write the scheme found to FILE, as JSON that correct takes")
        ->type_name("FILE");
    addPolynomials(*detect);
    detect->add_option("dump", options.file, "Raw dump to look into")->required();
    // options.command only ever holds the top-level name "ecc", so this callback, which runs once
    // detect has parsed, records which action was chosen.
    detect->callback([&options] { options.eccAction = "detect"; });

    auto* correct = ecc->add_subcommand(
        "correct", "Correct every step within the code's strength and write OUT; exits 1 when some step is\n"
                   "uncorrectable (left as read)");
    correct->add_option("--scheme", options.schemeFile, "The scheme to follow, as ecc detect --scheme wrote it;\n"
                                                        "without it the dump's scheme is detected first")
        ->type_name("FILE");
    // dataOnly is a separate field from convert's imageKind.
    correct->add_flag("--data-only", options.dataOnly,
                      "Write the corrected data bytes of every page (each step's data in order), not the raw layout");
    addPolynomials(*correct);
    correct->add_option("in", options.file, "Raw dump to read")->required();
    correct->add_option("out", options.output, "Dump to write (made as OUT.part, then renamed), with OUT.json")
        ->required();
    correct->callback([&options] { options.eccAction = "correct"; });
}

void AddCommands(CLI::App& app, Options& options)
{
    // info binds no options, so it needs neither --flash nor a range.
    app.add_subcommand("info", "Programmer and driver versions, PLD, and both chips' identity and support");

    auto* read = app.add_subcommand("read", "Read a range of the chip, by default the whole chip, into a dump file");
    AddFlash(*read, options);
    AddRange(*read, options, "read", false);
    auto* resume = read->add_flag("--resume", options.resume,
                                  "Continue the read that FILE.part holds: read only the sectors it lacks");
    // --resume and --restart exclude each other, because one keeps FILE.part and the other
    // discards it.
    read->add_flag("--restart", options.restart, "Discard what FILE.part holds and read the whole range anew")
        ->excludes(resume);
    // The value goes into options.passes as given; "1|2" appears only in the help.
    read->add_option("--passes", options.passes,
                     "2: read each sector until two reads agree (up to 5 reads); default 1")
        ->type_name("1|2");
    read->add_option("file", options.file, "Dump file to create (an existing one is replaced)")->required();

    auto* write = app.add_subcommand("write", "Write a dump file back into a range of the chip, or --all of it");
    AddFlash(*write, options);
    AddRange(*write, options, "write", true);
    AddOptionBoxes(*write, options);
    // --skip-blank and --only-changed fill separate fields, and neither option excludes the other
    // here.
    write->add_flag("--skip-blank", options.skipBlank,
                    "Erase, but do not write, a sector whose file content is all 0xFF; with Write Verify\n"
                    "a read checks that it reads blank");
    write->add_flag("--only-changed", options.onlyChanged,
                    "Read each sector first and leave alone one that already equals the file");
    write->add_option("file", options.file, "Dump file to restore")->required();

    auto* verify = app.add_subcommand(
        "verify", "Compare a range of the chip, by default the whole chip, with a dump file; changes nothing");
    AddFlash(*verify, options);
    AddRange(*verify, options, "verify", false);
    verify->add_flag("--file-starts-at-first-sector", options.fileStartsAtFirstSector,
                     "The file holds the range from its first byte (a dump read from a later address);\n"
                     "by default a sector is compared with the file offset equal to its chip address");
    auto* bitflips = verify->add_option("--bitflips-per-page", options.bitflipsPerPage,
                                        "Bit errors allowed per page (data and spare) for the page to count as\n"
                                        "matching, as ECC of that strength corrects them; default 0, the strict verify")
                         ->type_name("N");
    // A per-page bit-flip allowance and an ECC-decoded comparison are two different ways to
    // tolerate errors, so giving both is a parse error.
    bitflips->excludes(AddEccUse(*verify, options,
                                 "A sector matches when chip and file agree once both are decoded by the file's ECC:\n"
                                 "they differ only by flips the code corrects; the scheme is detected from FILE"));
    // verify gets only the bad-block flag, not --no-write-verify, because it changes nothing on
    // the chip.
    verify->add_flag_callback("--no-skip-bad-blocks", [&options] { options.skipBadBlocks = false; },
                              "Clear the \"Skip Bad Blocks\" option: sectors marked bad are compared too");
    verify->add_option("file", options.file, "Dump file to compare with")->required();

    auto* scan = app.add_subcommand("scan", "List the sectors that carry the bad-block mark; writes nothing");
    AddFlash(*scan, options);
    AddRange(*scan, options, "scan", false);

    auto* erase = app.add_subcommand("erase", "Erase a range of sectors, or --all of the chip");
    AddFlash(*erase, options);
    AddRange(*erase, options, "erase, in whole sectors as for read", true);
    AddOptionBoxes(*erase, options);

    // Each command gets its own subcommand object but the same options.flash field.
    for (const ShortFlashCommand& command : kShortFlashCommands)
        AddFlash(*app.add_subcommand(command.name, command.help), options);

    app.add_subcommand("reset-pld", "Reset the programmer's PLD");
    app.add_subcommand("reset-programmer", "Reset the programmer");
    app.add_subcommand("dev-enter", "Put the programmer into Dev mode");
    app.add_subcommand("dev-exit", "Take the programmer out of Dev mode");
    auto* timeout = app.add_subcommand("set-timeout", "Set the connection's receive and send time-outs");
    // rx and tx are bound directly, so an option that is not given leaves its field as Options
    // sets it.
    timeout->add_option("--rx", options.rx, "Receive time-out, default 5000")->type_name("N");
    timeout->add_option("--tx", options.tx, "Send time-out, default 5000")->type_name("N");

    AddConvert(app, options);
    AddDumpTools(app, options);
    AddEcc(app, options);
}

// CLI11 names an unknown word only as an extra argument; say what the user meant.
std::string UsageMessage(const CLI::App& app, const CLI::ParseError& error)
{
    // This branch runs when no subcommand was recognised and words are left over. For example,
    // "marrowfen-cli raed" yields "unknown subcommand 'raed' (see --help)"; every other error
    // keeps CLI11's own text.
    if (app.get_subcommands().empty() && !app.remaining().empty())
        return "unknown subcommand '" + app.remaining().front() + "' (see --help)";
    return error.what();
}

}  // namespace

ParsedArguments ParseArguments(int argc, const char* const* argv, std::ostream& out, std::ostream& err)
{
    Options options;
    CLI::App app(kDescription, "marrowfen-cli");
    // The exit-code table is printed under the top-level help.
    app.footer(kExitCodeHelp);
    app.set_version_flag("--version", std::string("marrowfen-cli ") + MARROWFEN_VERSION);
    app.add_option("--library", options.library,
                   "Driver library to load, default ./Kestrune.dll in the working folder")
        ->type_name("PATH");
    app.add_flag("--json", options.json, "Print one JSON object with the figures instead of a line of text");
    // Subcommands made after this pass what they do not know to the top level, so that
    // --json and --library may stand before or after the subcommand.
    app.fallthrough();
    // Without any subcommand, parse throws a ParseError, which is reported below as kBadInput.
    app.require_subcommand(1);
    AddCommands(app, options);
    // An empty filter returns every subcommand registered directly on app, whether parsed or not,
    // so each subcommand's help carries this footer. Nested commands such as ecc detect are not in
    // that list.
    for (CLI::App* command : app.get_subcommands({}))
        command->footer(std::string("--json and --library work with every subcommand (see marrowfen-cli --help).\n\n") +
                        kExitCodeHelp);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        // app.exit prints the help to out and returns CLI11's exit code for a help request; no
        // Options are returned.
        return {std::nullopt, app.exit(help, out, err)};
    } catch (const CLI::CallForAllHelp& help) {
        return {std::nullopt, app.exit(help, out, err)};
    } catch (const CLI::CallForVersion& version) {
        return {std::nullopt, app.exit(version, out, err)};
    } catch (const CLI::ParseError& error) {
        // The message is prefixed with the program name, and the result is kBadInput whatever kind
        // of ParseError was thrown.
        err << "marrowfen-cli: " << WithFullStop(UsageMessage(app, error)) << '\n';
        return {std::nullopt, kBadInput};
    }
    // front() is the top-level subcommand chosen; require_subcommand(1) guarantees that exactly
    // one exists once parse has returned.
    options.command = app.get_subcommands().front()->get_name();
    return {options, kSuccess};
}

}  // namespace kest::cli
