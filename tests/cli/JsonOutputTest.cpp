// --json: one object on standard output, parsed back here by Qt's own JSON reader.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <bit>
#include <cmath>
#include <filesystem>
#include <map>
#include <string_view>

#include "CliFolder.h"

namespace kest::test {
namespace {

// Checks what --json promises: exactly one newline in standard output, and that single line parses
// as a JSON object. These are EXPECTs, so after a failure the test goes on with whatever object
// QJsonDocument returns, and the field checks then fail as well.
QJsonObject Parsed(const CliRun& run)
{
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
    QJsonParseError error{};
    QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(run.out), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << run.out;
    EXPECT_TRUE(document.isObject()) << run.out;
    return document.object();
}

// Returns a file's SHA-256 as 64 lowercase hex characters. A file that cannot be opened gives an
// empty string, so a missing file never matches a digest the CLI reported.
QString Sha256Of(const std::string& fileName)
{
    QFile file(QString::fromStdString(fileName));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Passing the device reads the whole file from its current position into the hash.
    hash.addData(&file);
    return QString::fromLatin1(hash.result().toHex());
}

// The type a script may count on for a field.
enum class Type { Count, Real, Flag, Text, Counts, Object, Objects, ObjectOrNull, CountOrNull, FlagOrNull, TextOrNull };

bool IsCount(const QJsonValue& value)
{
    const double number = value.toDouble(-1);
    return value.isDouble() && number >= 0 && std::floor(number) == number;
}

bool HasType(const QJsonValue& value, Type type)
{
    switch (type) {
    case Type::Count:
        return IsCount(value);
    case Type::Real:
        return value.isDouble();
    case Type::Flag:
        return value.isBool();
    case Type::Text:
        return value.isString();
    // toArray gives an empty array for a non-array, and all_of is true over an empty range, so
    // isArray must be checked as well. An empty array passes as Counts.
    case Type::Counts: {
        const QJsonArray items = value.toArray();
        return value.isArray() && std::all_of(items.begin(), items.end(), [](const QJsonValue& item) { return IsCount(item); });
    }
    case Type::Object:
        return value.isObject();
    case Type::Objects: {
        const QJsonArray items = value.toArray();
        // The same pattern as Counts: an empty array passes, and a non-array fails only through
        // isArray.
        return value.isArray() && std::all_of(items.begin(), items.end(), [](const QJsonValue& item) { return item.isObject(); });
    }
    case Type::ObjectOrNull:
        return value.isObject() || value.isNull();
    case Type::CountOrNull:
        return IsCount(value) || value.isNull();
    case Type::FlagOrNull:
        return value.isBool() || value.isNull();
    case Type::TextOrNull:
        return value.isString() || value.isNull();
    }
    // Reached only for a value outside the enumerators.
    return false;
}

using Fields = std::map<QString, Type>;

// Every member of the object is listed with its type, and every listed one is there.
void ExpectFields(const QJsonObject& object, const Fields& fields, const std::string& name)
{
    // The first loop fails on any field that is unlisted or of the wrong type. The second fails on
    // any listed field that is missing. So an object passes only with exactly the listed keys. A
    // wrong value is printed wrapped in an object because QJsonDocument holds only objects and
    // arrays.
    for (auto it = object.begin(); it != object.end(); ++it) {
        auto field = fields.find(it.key());
        if (field == fields.end())
            ADD_FAILURE() << name << ": unexpected field " << it.key().toStdString();
        else
            EXPECT_TRUE(HasType(it.value(), field->second)) << name << ": " << it.key().toStdString() << " is "
                                                            << QJsonDocument(QJsonObject{{"v", it.value()}}).toJson().toStdString();
    }
    for (const auto& [key, type] : fields)
        EXPECT_TRUE(object.contains(key)) << name << ": no field " << key.toStdString();
}

// std::map::insert keeps a key that is already there, so a key in both sets keeps its type from
// fields. The base set is taken by value, so the shared constants stay unchanged.
Fields With(Fields fields, const Fields& more)
{
    fields.insert(more.begin(), more.end());
    return fields;
}

// The sets build on each other: every command, then commands on a flash, runs over sectors, runs
// with a dump file, and the verify report. kBoxes adds the two option flags that write and erase
// report.
const Fields kEvery = {{"command", Type::Text}, {"exit_code", Type::Count}, {"result", Type::Text}};
const Fields kOnFlash = With(kEvery, {{"flash", Type::Count}});
const Fields kRun = With(kOnFlash, {{"sectors", Type::Count},
                                    {"stopped", Type::Flag},
                                    {"bad_blocks", Type::Counts},
                                    {"bad_block_count", Type::Count},
                                    {"log_written", Type::Flag}});
const Fields kDumpRun = With(kRun, {{"file", Type::Text}, {"address", Type::Count}, {"bytes", Type::Count}});
const Fields kBoxes = {{"write_verify", Type::Flag}, {"skip_bad_blocks", Type::Flag}};
const Fields kVerify = With(kDumpRun, {{"compared", Type::Count},
                                      {"equal", Type::Count},
                                      {"differing", Type::Count},
                                      {"skipped", Type::Count},
                                      {"file_bad_block_count", Type::Count},
                                      {"bad_on_chip_only", Type::Count},
                                      {"differing_bytes", Type::Count},
                                      {"ones_read_as_zero", Type::Count},
                                      {"zeros_read_as_one", Type::Count},
                                      {"first_mismatch", Type::ObjectOrNull},
                                      {"file_sha256", Type::Text},
                                      {"chip_sha256", Type::Text},
                                      {"skip_bad_blocks", Type::Flag},
                                      {"file_starts_at_first_sector", Type::Flag}});

TEST(JsonOutput, EverySubcommandGivesEachFieldItsType)
{
    struct Case {
        std::vector<std::string> args;
        Fields fields;
        // Extra simulator lines appended to kSmallChips for this one case.
        std::string settings = {};  // after kSmallChips
    };
    // The counter appears twice: set to time out, it gives only status beyond kOnFlash. The last
    // case sets no device, so size gives error in place of result and no other field.
    const std::vector<Case> cases = {
        {{"info"},
         With(kEvery, {{"device_count", Type::CountOrNull},
                       {"dll_version", Type::TextOrNull},
                       {"driver_version", Type::TextOrNull},
                       {"pld_id", Type::TextOrNull},
                       {"loader_version", Type::TextOrNull},
                       {"pld_status", Type::TextOrNull},
                       {"flashes", Type::Objects}})},
        {{"read", "--flash", "0", "--sectors", "6", "d.bin"}, With(kDumpRun, {{"sha256", Type::Text}})},
        {{"write", "--flash", "1", "--sectors", "2", "w.bin"},
         With(With(kDumpRun, kBoxes), {{"file_bad_block_count", Type::Count},
                                       {"erase_errors", Type::Count},
                                       {"failed_writes", Type::Count},
                                       {"unchecked", Type::Count},
                                       {"unchanged_sectors", Type::Count},
                                       {"blank_sectors", Type::Count},
                                       {"skip_blank", Type::Flag},
                                       {"only_changed", Type::Flag}})},
        {{"erase", "--flash", "0", "--sectors", "6"},
         With(With(kRun, kBoxes),
              {{"address", Type::Count}, {"erased", Type::Count}, {"erase_errors", Type::Count}, {"unchecked", Type::Count}})},
        {{"read", "--flash", "0", "--sectors", "6", "--passes", "2", "d.bin"},
         With(kDumpRun, {{"sha256", Type::Text},
                         {"passes", Type::Count},
                         {"unstable_sectors", Type::Counts},
                         {"extra_reads", Type::Count}})},
        {{"verify", "--flash", "1", "--sectors", "2", "w.bin"}, kVerify},
        {{"verify", "--flash", "1", "--sectors", "2", "--bitflips-per-page", "1", "w.bin"},
         With(kVerify, {{"bitflips_per_page", Type::Count},
                        {"within_tolerance", Type::Count},
                        {"pages_within_tolerance", Type::Count},
                        {"pages_beyond_tolerance", Type::Count}})},
        {{"convert", "--data-only", "w.bin", "o.img"},
         With(kEvery, {{"input", Type::Text},
                       {"output", Type::Text},
                       {"kind", Type::Text},
                       {"bad_block_policy", Type::Text},
                       {"bad_blocks_from", Type::Text},
                       {"pages", Type::Count},
                       {"sectors", Type::Count},
                       {"bad_blocks", Type::Counts},
                       {"bad_block_count", Type::Count},
                       {"bytes_written", Type::Count},
                       {"stopped", Type::Flag}})},
        {{"scan", "--flash", "0"}, With(kRun, {{"first", Type::Count}})},
        {{"blank", "--flash", "1"}, With(kOnFlash, {{"blank", Type::Flag}})},
        {{"size", "--flash", "1"}, With(kOnFlash, {{"device_size", Type::Count}})},
        {{"reset", "--flash", "1"}, kOnFlash},
        {{"counter", "--flash", "0"},
         With(kOnFlash, {{"status", Type::Text}, {"count", Type::Count}, {"time_us", Type::Real}, {"value", Type::Count}})},
        {{"counter", "--flash", "0"}, With(kOnFlash, {{"status", Type::Text}}), "counter.timed_out = 1\n"},
        {{"reset-pld"}, kEvery},
        {{"reset-programmer"}, kEvery},
        {{"dev-enter"}, With(kEvery, {{"done", Type::Flag}})},
        {{"dev-exit"}, With(kEvery, {{"done", Type::Flag}})},
        {{"set-timeout", "--rx", "16"}, With(kEvery, {{"rx_timeout", Type::Count}, {"tx_timeout", Type::Count}})},
        // No programmer needed: exactly the fields scripts rely on.
        {{"compare", "w.bin", "w.bin"}, With(kEvery, {{"equal", Type::Flag},
                                                      {"sectors", Type::Count},
                                                      {"differing_sectors", Type::Counts},
                                                      {"bits_0_to_1", Type::Count},
                                                      {"bits_1_to_0", Type::Count},
                                                      {"data_line_flips", Type::Counts},
                                                      {"spare_line_flips", Type::Counts},
                                                      {"suspect_lines", Type::Counts},
                                                      {"bad_in_one_only", Type::Counts}})},
        {{"merge", "m.bin", "w.bin", "w2.bin", "w3.bin"},
         With(kEvery, {{"reads", Type::Count}, {"disagreeing_sectors", Type::Counts}, {"tied_bits", Type::Count}})},
        // Without a programmer: the error in place of the result, nothing else.
        {{"size", "--flash", "1"}, {{"command", Type::Text}, {"exit_code", Type::Count}, {"flash", Type::Count},
                                    {"error", Type::Text}}, "device_count = 0\n"},
    };
    for (const Case& c : cases) {
        // Each case builds its own SimFolder with its settings and writes the three dumps that
        // compare and merge read.
        SimFolder folder(kSmallChips + c.settings);
        for (const char* dump : {"w.bin", "w2.bin", "w3.bin"})  // a merge counts each read once
            WriteDump(dump, 2);
        std::vector<std::string> args = c.args;
        // --json goes first here; other tests put it after the subcommand or at the end.
        args.insert(args.begin(), "--json");
        // The name for failure messages is built from the arguments without --json.
        std::string name;
        for (const std::string& arg : c.args)
            name += arg + " ";
        const CliRun run = RunCli(args);
        ExpectFields(Parsed(run), c.fields, name);
    }
}

TEST(JsonOutput, InfoGivesNumbersFlagsAndNullForWhatTheDriverDidNotSay)
{
    // Chip 1's name contains one byte that is not UTF-8, and chip 1 is set unsupported.
    SimFolder folder(kSmallChips + std::string("chip1.full_name = Caf\xE9 chip\nchip1.supported = 0\n"));
    QJsonObject info = Parsed(RunCli({"info", "--json"}));
    EXPECT_EQ(info["device_count"], QJsonValue(1));
    EXPECT_EQ(info["dll_version"].toString(), "2.1.0.7");
    EXPECT_EQ(info["pld_status"].toString(), "Programmed");
    QJsonArray flashes = info["flashes"].toArray();
    // One entry per chip: two in this setup.
    ASSERT_EQ(flashes.size(), 2);
    EXPECT_EQ(flashes[0].toObject()["id"], QJsonValue(0xEC));
    EXPECT_EQ(flashes[0].toObject()["supported"], QJsonValue(true));
    EXPECT_EQ(flashes[0].toObject()["productor_supported"], QJsonValue(true));
    EXPECT_EQ(flashes[1].toObject()["index"], QJsonValue(1));
    EXPECT_EQ(flashes[1].toObject()["supported"], QJsonValue(false));
    // The driver's 8-bit name is no UTF-8: its byte is replaced, and the line stays valid JSON.
    EXPECT_EQ(flashes[1].toObject()["full_name"].toString(), QString::fromUtf8("Caf\xEF\xBF\xBD chip"));

    // A library that cannot name the chip leaves the window's "??": null, not "??".
    SimFolder bare(kSmallChips, SimVariantWithout("KestDevGetFlashID"));
    QJsonObject unnamed = Parsed(RunCli({"info", "--json"}));
    const QJsonObject flash = unnamed["flashes"].toArray()[0].toObject();
    for (const char* key : {"id", "full_name", "product_name", "supported", "productor_supported"})
        EXPECT_TRUE(flash[key].isNull()) << key;
}

TEST(JsonOutput, ADumpReadGivesItsFiguresAndTheDumpsDigest)
{
    SimFolder folder(kSmallChips);
    // Reads sectors 4 to 6 of chip 0, whose sector 5 is bad.
    CliRun run = RunCli({"read", "--flash", "0", "--first", "4", "--sectors", "3", "--json", "d.bin"});
    ASSERT_EQ(run.code, 0) << run.err;
    QJsonObject object = Parsed(run);
    EXPECT_EQ(object["command"].toString(), "read");
    EXPECT_EQ(object["exit_code"], QJsonValue(0));
    EXPECT_EQ(object["flash"], QJsonValue(0));
    EXPECT_EQ(object["file"].toString(), "d.bin");
    // Address and bytes are given in bytes: the start sector and the sector count, each times
    // kSector.
    EXPECT_EQ(object["address"].toInteger(), 4 * kSector);
    EXPECT_EQ(object["bytes"].toInteger(), 3 * kSector);
    EXPECT_EQ(object["sectors"], QJsonValue(3));
    EXPECT_EQ(object["bad_blocks"].toArray(), QJsonArray({5}));
    EXPECT_EQ(object["bad_block_count"], QJsonValue(1));
    EXPECT_EQ(object["log_written"], QJsonValue(true));
    EXPECT_EQ(object["result"].toString(),
              "NAND Dump has been created! 1 bad block/s has been counted. Check the log for the details.");
    // The digest is of the file as written, checked against the file and for 64 hex characters.
    EXPECT_EQ(object["sha256"].toString(), Sha256Of("d.bin"));
    EXPECT_EQ(object["sha256"].toString().size(), 64);
}

TEST(JsonOutput, AWriteListsTheChipsBadSectorsAndCountsTheRest)
{
    // Chip 1's sector 0 is set bad and one KestFlashWrite call is made to fail.
    SimFolder folder(kSmallChips + std::string("chip1.bad_blocks = 0\nfail.KestFlashWrite = call 1\n"));
    std::string dump(3 * kSector, '\x5A');
    // The byte 2048 into the third sector is the first one after page 0's data.
    dump[2 * kSector + 2048] = '\0';  // the file's third sector is marked bad
    WriteFile("d.bin", dump);
    CliRun run = RunCli({"--json", "write", "--flash", "1", "--sectors", "3", "--no-write-verify", "d.bin"});
    // A failed write gives exit code 1, not a driver error. The chip's and the file's bad counts
    // are separate fields, each 1 here.
    EXPECT_EQ(run.code, 1) << run.err;
    QJsonObject object = Parsed(run);
    EXPECT_EQ(object["exit_code"], QJsonValue(1));
    EXPECT_EQ(object["sectors"], QJsonValue(3));
    EXPECT_EQ(object["bad_blocks"].toArray(), QJsonArray({0}));
    EXPECT_EQ(object["bad_block_count"], QJsonValue(1));
    EXPECT_EQ(object["file_bad_block_count"], QJsonValue(1));
    EXPECT_EQ(object["failed_writes"], QJsonValue(1));
    EXPECT_EQ(object["erase_errors"], QJsonValue(0));
    EXPECT_EQ(object["write_verify"], QJsonValue(false));
    // Skipping bad blocks stays on when no option clears it, while --no-write-verify turned
    // write_verify off.
    EXPECT_EQ(object["skip_bad_blocks"], QJsonValue(true));
}

// The shortcuts' counts are always there; a second run over what the first wrote finds
// every sector unchanged, and a plain run counts none.
TEST(JsonOutput, AWriteCountsTheSectorsItLeftUnchangedOrOnlyErased)
{
    SimFolder folder(kSmallChips);
    WriteFile("d.bin", std::string(2 * kSector, '\x5A') + std::string(2 * kSector, '\xFF'));
    struct Case {
        std::vector<std::string> options;
        int unchanged;
        int blank;
    };
    // The cases run in order on one chip and depend on that order. The first writes the two 0x5A
    // sectors and counts the two 0xFF ones blank. The second finds all four as the first left them
    // and counts them unchanged, none blank. The third, with no options, counts neither.
    const Case cases[] = {
        {{"--skip-blank"}, 0, 2},
        {{"--only-changed", "--skip-blank"}, 4, 0},
        {{}, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"--json", "write", "--flash", "0", "--sectors", "4"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back("d.bin");
        CliRun run = RunCli(args);
        EXPECT_EQ(run.code, 0) << run.err;
        QJsonObject object = Parsed(run);
        EXPECT_EQ(object["unchanged_sectors"], QJsonValue(c.unchanged)) << run.out;
        EXPECT_EQ(object["blank_sectors"], QJsonValue(c.blank)) << run.out;
        // Each option flag is expected true exactly when its option appears in the arguments.
        EXPECT_EQ(object["skip_blank"], QJsonValue(std::count(args.begin(), args.end(), "--skip-blank") == 1));
        EXPECT_EQ(object["only_changed"], QJsonValue(std::count(args.begin(), args.end(), "--only-changed") == 1));
        EXPECT_EQ(object["failed_writes"], QJsonValue(0));
    }
}

TEST(JsonOutput, EraseBlankAndSizeGiveTheirFigures)
{
    SimFolder folder(kSmallChips);
    // With the box cleared, bad sector 5 is erased too. So all 7 count as erased, and sector 5 is
    // still listed bad.
    QJsonObject erase = Parsed(RunCli({"--json", "erase", "--flash", "0", "--sectors", "7", "--no-skip-bad-blocks"}));
    EXPECT_EQ(erase["sectors"], QJsonValue(7));
    EXPECT_EQ(erase["erased"], QJsonValue(7));
    EXPECT_EQ(erase["bad_blocks"].toArray(), QJsonArray({5}));
    EXPECT_EQ(erase["bad_block_count"], QJsonValue(1));
    EXPECT_EQ(erase["erase_errors"], QJsonValue(0));

    QJsonObject blank = Parsed(RunCli({"--json", "blank", "--flash", "0"}));
    // Chip 0 is not blank, and that answer comes with exit code 1.
    EXPECT_EQ(blank["blank"], QJsonValue(false));
    EXPECT_EQ(blank["exit_code"], QJsonValue(1));
    // Chip 1 is 16 sectors long.
    EXPECT_EQ(Parsed(RunCli({"--json", "size", "--flash", "1"}))["device_size"].toInteger(), 16 * kSector);
}

TEST(JsonOutput, AVerifyGivesItsReport)
{
    SimFolder folder(kSmallChips);
    ASSERT_EQ(RunCli({"read", "--flash", "0", "--first", "4", "--sectors", "3", "d.bin"}).code, 0);
    std::string dump = ReadFile("d.bin");
    // With --first 4, the file's third sector is sector 6. 2048 is where page 0's data ends, and 7
    // bytes on lies inside the spare.
    const std::size_t at = 2 * kSector + 2048 + 7;  // sector 6's spare area, past its bad-block byte
    const auto found = static_cast<unsigned char>(dump[at]);
    // XOR with 0x81 flips the byte's lowest and highest bits, so exactly one byte differs, in two
    // bits.
    dump[at] = static_cast<char>(found ^ 0x81);
    WriteFile("d.bin", dump);

    CliRun run = RunCli({"verify", "--json", "--flash", "0", "--first", "4", "--sectors", "3",
                         "--file-starts-at-first-sector", "d.bin"});
    EXPECT_EQ(run.code, 1) << run.err;
    QJsonObject object = Parsed(run);
    EXPECT_EQ(object["exit_code"], QJsonValue(1));
    EXPECT_EQ(object["sectors"], QJsonValue(3));
    // Sector 5 is skipped, so sectors 4 and 6 are compared: 4 is equal and 6 differs.
    EXPECT_EQ(object["compared"], QJsonValue(2));
    EXPECT_EQ(object["equal"], QJsonValue(1));
    EXPECT_EQ(object["differing"], QJsonValue(1));
    EXPECT_EQ(object["skipped"], QJsonValue(1));  // sector 5, bad on the chip and so in its dump
    EXPECT_EQ(object["bad_blocks"].toArray(), QJsonArray({5}));
    EXPECT_EQ(object["bad_block_count"], QJsonValue(1));
    EXPECT_EQ(object["differing_bytes"], QJsonValue(1));
    EXPECT_EQ(object["ones_read_as_zero"].toInt() + object["zeros_read_as_one"].toInt(), 2);
    // The file holds found ^ 0x81 and the chip holds found. A one read as zero is a bit that is 1
    // in the file and 0 on the chip. Among the two flipped bits, that is where found has 0: ~found
    // & 0x81. For found 0x01 this is 0x80, so one bit goes each way.
    EXPECT_EQ(object["ones_read_as_zero"].toInt(), std::popcount(static_cast<unsigned>(~found & 0x81)));
    QJsonObject first = object["first_mismatch"].toObject();
    EXPECT_EQ(first["sector"], QJsonValue(6));
    EXPECT_EQ(first["page"], QJsonValue(0));
    EXPECT_EQ(first["byte"], QJsonValue(2048 + 7));
    EXPECT_EQ(first["area"].toString(), "spare");
    EXPECT_EQ(first["file_offset"].toInteger(), static_cast<qint64>(at));
    // expected is the file's byte and found is the chip's.
    EXPECT_EQ(first["expected"], QJsonValue(found ^ 0x81));
    EXPECT_EQ(first["found"], QJsonValue(found));
    EXPECT_EQ(object["file_sha256"].toString().size(), 64);
    EXPECT_NE(object["file_sha256"].toString(), object["chip_sha256"].toString());
    EXPECT_EQ(object["file_starts_at_first_sector"], QJsonValue(true));

    // A match has no first mismatch: null, not a missing field.
    ASSERT_EQ(RunCli({"read", "--flash", "1", "--sectors", "2", "e.bin"}).code, 0);
    // Chip 1 is checked against a dump just read from it. A match still reports bad_blocks, as an
    // empty array.
    QJsonObject match = Parsed(RunCli({"verify", "--json", "--flash", "1", "--sectors", "2", "e.bin"}));
    EXPECT_EQ(match["exit_code"], QJsonValue(0));
    EXPECT_TRUE(match["first_mismatch"].isNull());
    EXPECT_EQ(match["bad_blocks"].toArray(), QJsonArray());
}

// Each side's bad marks are counted apart. Chip 0 has its bad sector 5; the file marks
// sectors 4 and 6 bad and holds data for sector 5, which is therefore missing on the chip.
// With every sector marked bad on one side nothing is compared: never a match.
TEST(JsonOutput, AVerifyCountsTheBadMarksOfEachSideApart)
{
    SimFolder folder(kSmallChips);
    std::string dump(3 * kSector, '\x5A');
    // File sectors 0 and 2 stand for chip sectors 4 and 6 because the file starts at --first.
    dump[0 * kSector + 2048] = '\0';
    dump[2 * kSector + 2048] = '\0';
    WriteFile("d.bin", dump);

    CliRun run = RunCli({"verify", "--json", "--flash", "0", "--first", "4", "--sectors", "3",
                         "--file-starts-at-first-sector", "d.bin"});
    EXPECT_EQ(run.code, 1) << run.err;
    QJsonObject object = Parsed(run);
    EXPECT_EQ(object["exit_code"], QJsonValue(1));
    EXPECT_EQ(object["bad_blocks"].toArray(), QJsonArray({5}));
    EXPECT_EQ(object["bad_block_count"], QJsonValue(1));
    EXPECT_EQ(object["file_bad_block_count"], QJsonValue(2));
    // Sector 5 is bad on the chip but unmarked in the file, so it is the one counted as bad on the
    // chip only.
    EXPECT_EQ(object["bad_on_chip_only"], QJsonValue(1));
    EXPECT_EQ(object["skipped"], QJsonValue(2));
    EXPECT_EQ(object["compared"], QJsonValue(0));
    EXPECT_EQ(object["differing"], QJsonValue(0));
    EXPECT_EQ(object["result"].toString(),
              "Nothing could be compared: all 3 sector/s read are marked bad, 2 in the file and 1 on the chip only. "
              "1 sector/s are marked bad on the chip but hold data in the file. Bad blocks on the chip: sector 5. "
              "Bad blocks in the file: sectors 4, 6. Check the log for the details.");

    // The same range with the box clear compares every sector, and all three differ.
    CliRun compared = RunCli({"verify", "--json", "--flash", "0", "--first", "4", "--sectors", "3",
                              "--file-starts-at-first-sector", "--no-skip-bad-blocks", "d.bin"});
    // With --no-skip-bad-blocks all three sectors are compared, and the file's 0x5A fill differs
    // from each. The bad counts are the same as with skipping.
    EXPECT_EQ(compared.code, 1) << compared.err;
    QJsonObject all = Parsed(compared);
    EXPECT_EQ(all["compared"], QJsonValue(3));
    EXPECT_EQ(all["differing"], QJsonValue(3));
    EXPECT_EQ(all["bad_on_chip_only"], QJsonValue(1));
    EXPECT_EQ(all["bad_block_count"], QJsonValue(1));
    EXPECT_EQ(all["file_bad_block_count"], QJsonValue(2));
}

// A worn chip read back against its own dump, with bit errors allowed: sector 1 has one
// flipped bit, sector 2 one in each of two bytes of one page, sector 3 one in each of two
// pages. One allowed error per page lets sectors 1 and 3 through; two let all three.
TEST(JsonOutput, AVerifyWithBitErrorsAllowedCountsWhatStayedWithinThem)
{
    SimFolder folder(kSmallChips);
    ASSERT_EQ(RunCli({"read", "--flash", "1", "--sectors", "4", "chip.bin"}).code, 0);
    std::string dump = ReadFile("chip.bin");
    // Pages are 2112 bytes: 2048 of data, then the spare. So 3 * 2112 + 1 and 3 * 2112 + 2050 both
    // fall on page 3 of sector 2, one in the data and one in the spare. 3 * kSector + 5 is on page
    // 0 of sector 3, and 63 * 2112 + 2000 on its last page. Each flip changes one bit: five bits
    // in five bytes.
    const std::pair<std::size_t, char> flips[] = {
        {kSector + 100, 0x01},
        {2 * kSector + 3 * 2112 + 1, 0x02},
        {2 * kSector + 3 * 2112 + 2050, 0x10},
        {3 * kSector + 5, '\x80'},
        {3 * kSector + 63 * 2112 + 2000, 0x04},
    };
    for (const auto& [at, bit] : flips)
        dump[at] = static_cast<char>(dump[at] ^ bit);
    WriteFile("d.bin", dump);

    struct Case {
        const char* allowed;
        int code;
        int within;  // sectors
        int differing;
        int pagesWithin;
        int pagesBeyond;
        const char* resultStart;
    };
    // With 1 allowed, sector 1's page and sector 3's two pages are within, 3 pages in all. Sector
    // 2's page with two errors is beyond. That gives 2 sectors within, 1 differing, and exit code
    // 1. With 2 allowed, all four pages and three sectors are within, and the exit code is 0.
    // Sector 0 is untouched and equal in both cases.
    const Case cases[] = {
        {"1", 1, 2, 1, 3, 1, "Chip and file differ: 1 of 4 sectors compared differ in 5 byte/s, "},
        {"2", 0, 3, 0, 4, 0, "Chip and file match within 2 bit errors per page: 4 pages had bit errors; "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.allowed);
        const CliRun run = RunCli({"verify", "--json", "--flash", "1", "--sectors", "4", "--bitflips-per-page",
                                   c.allowed, "d.bin"});
        EXPECT_EQ(run.code, c.code) << run.err;
        QJsonObject object = Parsed(run);
        EXPECT_EQ(object["exit_code"], QJsonValue(c.code));
        EXPECT_EQ(object["bitflips_per_page"], QJsonValue(std::stoi(c.allowed)));
        EXPECT_EQ(object["compared"], QJsonValue(4));
        EXPECT_EQ(object["equal"], QJsonValue(1));
        EXPECT_EQ(object["within_tolerance"], QJsonValue(c.within));
        EXPECT_EQ(object["differing"], QJsonValue(c.differing));
        EXPECT_EQ(object["pages_within_tolerance"], QJsonValue(c.pagesWithin));
        EXPECT_EQ(object["pages_beyond_tolerance"], QJsonValue(c.pagesBeyond));
        EXPECT_EQ(object["differing_bytes"], QJsonValue(5));
        EXPECT_EQ(object["ones_read_as_zero"].toInt() + object["zeros_read_as_one"].toInt(), 5);
        EXPECT_EQ(object["first_mismatch"].toObject()["sector"], QJsonValue(1));
        // Each digest is its side's, however the sectors compared.
        EXPECT_EQ(object["file_sha256"].toString(), Sha256Of("d.bin"));
        // chip.bin was read before the flips, so its digest is the chip's.
        EXPECT_EQ(object["chip_sha256"].toString(), Sha256Of("chip.bin"));
        EXPECT_TRUE(object["result"].toString().startsWith(QString::fromLatin1(c.resultStart)))
            << object["result"].toString().toStdString();
    }
}

// A two-pass read of a chip with a weak contact gives the dump a one-pass read of a sound
// contact gives: sector 1's first three reads and sector 4's first each flip a bit.
TEST(JsonOutput, ATwoPassReadGivesTheSoundDumpAndItsUnstableSectors)
{
    SimFolder folder(kSmallChips);
    ASSERT_EQ(RunCli({"read", "--flash", "1", "--sectors", "6", "sound.bin"}).code, 0);
    // The appended line makes chip 1 flaky for every later read; sound.bin was read before it.
    WriteFile("KestruneSim.ini", ReadFile("KestruneSim.ini") + "chip1.flaky = 1:3, 4:1\n");
    ASSERT_EQ(RunCli({"read", "--flash", "1", "--sectors", "6", "once.bin"}).code, 0);
    ASSERT_NE(ReadFile("once.bin"), ReadFile("sound.bin")) << "the contact is weak";

    const CliRun run = RunCli({"read", "--json", "--passes", "2", "--flash", "1", "--sectors", "6", "d.bin"});
    ASSERT_EQ(run.code, 0) << run.err;
    QJsonObject object = Parsed(run);
    EXPECT_EQ(ReadFile("d.bin"), ReadFile("sound.bin"));
    EXPECT_EQ(object["sha256"].toString(), Sha256Of("sound.bin"));
    EXPECT_EQ(object["passes"], QJsonValue(2));
    EXPECT_EQ(object["sectors"], QJsonValue(6));
    EXPECT_EQ(object["unstable_sectors"].toArray(), QJsonArray({1, 4}));
    // Sector 1 needs three extra reads and sector 4 one, the same as their counts of flipping
    // reads.
    EXPECT_EQ(object["extra_reads"], QJsonValue(3 + 1));
    EXPECT_EQ(object["stopped"], QJsonValue(false));
}

// The image of a dump as its bytes say it should be, built here page by page: sector 1
// of three is marked bad by its bad-block byte.
TEST(JsonOutput, AConvertGivesTheImageItsFiguresDescribe)
{
    SimFolder folder(kSmallChips);
    constexpr std::size_t kPage = 2112;
    constexpr std::size_t kData = 2048;
    // The fill at * 7 + at / kPage makes bytes differ within a page and from page to page. Each
    // sector's byte at kData is then set to 0 in sector 1 and 0xFF elsewhere. The image loop below
    // assumes a sector is 64 pages of kPage bytes, the same size as kSector.
    std::string dump(3 * kSector, '\0');
    for (std::size_t at = 0; at < dump.size(); ++at)
        dump[at] = static_cast<char>(at * 7 + at / kPage);
    for (std::size_t sector = 0; sector < 3; ++sector)
        dump[sector * kSector + kData] = sector == 1 ? '\0' : '\xFF';
    WriteFile("d.bin", dump);

    struct Case {
        const char* kind;
        const char* policy;
    };
    for (const Case& c : {Case{"data-only", "keep"}, Case{"data-only", "skip"}, Case{"spare-only", "pad"}}) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.policy);
        const bool data = std::string(c.kind) == "data-only";
        std::string image;
        for (std::size_t sector = 0; sector < 3; ++sector) {
            for (std::size_t page = 0; page < 64; ++page) {
                // data-only takes each page's 2048 data bytes, and spare-only takes its 64 spare
                // bytes starting at offset 2048.
                const std::size_t start = sector * kSector + page * kPage + (data ? 0 : kData);
                const std::size_t length = data ? kData : kPage - kData;
                // keep copies the bad sector like any other, pad writes 0xFF of the same length in
                // its place, and skip leaves it out. So keep writes 3 × 64 × 2048 = 393216 bytes,
                // skip 2 × 64 × 2048 = 262144, and spare-only with pad 3 × 64 × 64 = 12288.
                if (sector != 1 || std::string(c.policy) == "keep")
                    image += dump.substr(start, length);
                else if (std::string(c.policy) == "pad")
                    image += std::string(length, '\xFF');
            }
        }
        const CliRun run =
            RunCli({"--json", "convert", std::string("--") + c.kind, "--bad-blocks", c.policy, "d.bin", "o.img"});
        ASSERT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(ReadFile("o.img"), image);
        // No .part file may stay behind once the run has finished.
        EXPECT_FALSE(std::filesystem::exists("o.img.part"));
        QJsonObject object = Parsed(run);
        EXPECT_EQ(object["exit_code"], QJsonValue(0));
        EXPECT_EQ(object["input"].toString(), "d.bin");
        EXPECT_EQ(object["output"].toString(), "o.img");
        EXPECT_EQ(object["kind"].toString(), c.kind);
        EXPECT_EQ(object["bad_block_policy"].toString(), c.policy);
        EXPECT_EQ(object["bad_blocks_from"].toString(), "bad_block_byte");
        EXPECT_EQ(object["pages"], QJsonValue(3 * 64));
        EXPECT_EQ(object["sectors"], QJsonValue(3));
        EXPECT_EQ(object["bad_blocks"].toArray(), QJsonArray({1}));
        EXPECT_EQ(object["bad_block_count"], QJsonValue(1));
        EXPECT_EQ(object["bytes_written"].toInteger(), static_cast<qint64>(image.size()));
        EXPECT_EQ(object["stopped"], QJsonValue(false));
        // The image is removed, so each case starts without o.img.
        std::filesystem::remove("o.img");
    }
}

TEST(JsonOutput, AScanListsTheBadSectorsOfTheWholeChip)
{
    // Chip 1's bad sectors are set to 2 and 9. Without --first or --sectors the scan covers all 16
    // sectors from sector 0.
    SimFolder folder(kSmallChips + std::string("chip1.bad_blocks = 2, 9\n"));
    CliRun run = RunCli({"--json", "scan", "--flash", "1"});
    EXPECT_EQ(run.code, 0) << run.err;
    QJsonObject object = Parsed(run);
    EXPECT_EQ(object["first"], QJsonValue(0));
    EXPECT_EQ(object["sectors"], QJsonValue(16));
    EXPECT_EQ(object["stopped"], QJsonValue(false));
    EXPECT_EQ(object["bad_blocks"].toArray(), QJsonArray({2, 9}));
    EXPECT_EQ(object["bad_block_count"], QJsonValue(2));
    EXPECT_EQ(object["result"].toString(), "Bad block scan done: 16 sectors scanned, 2 bad block/s found. Bad "
                                           "blocks: sectors 2, 9. Check the log for the details.");
}

TEST(JsonOutput, TheCounterGivesItsReadingAsNumbers)
{
    SimFolder folder(kSmallChips);
    QJsonObject counter = Parsed(RunCli({"--json", "counter", "--flash", "0"}));
    EXPECT_EQ(counter["status"].toString(), "Ready");
    EXPECT_EQ(counter["count"], QJsonValue(1000));
    // time_us is a Real and is compared as a double.
    EXPECT_DOUBLE_EQ(counter["time_us"].toDouble(), 41.6);
    EXPECT_EQ(counter["value"], QJsonValue(0x5A));
}

TEST(JsonOutput, ADriverErrorIsReportedInTheObject)
{
    // Every KestFlashReset call fails with a message containing quotes, which must survive JSON
    // escaping and parse back unchanged.
    SimFolder folder(kSmallChips + std::string("fail.KestFlashReset = always\nerror.KestFlashReset = Flash \"stuck\""));
    CliRun run = RunCli({"--json", "reset", "--flash", "1"});
    // A driver failure gives exit code 3. The object carries error in place of result, and
    // standard error gets the message with the program's prefix.
    EXPECT_EQ(run.code, 3);
    QJsonObject object = Parsed(run);
    EXPECT_EQ(object["error"].toString(), "Flash \"stuck\"");
    EXPECT_EQ(object["exit_code"], QJsonValue(3));
    EXPECT_FALSE(object.contains("result"));
    EXPECT_EQ(run.err, "marrowfen-cli: Flash \"stuck\"\n");
}

// What a script must not miss: a session that failed to close after a complete run
// still reports the run, then the error, with the worse exit code; a run whose log
// could not be written is no clean success.
TEST(JsonOutput, TheReportSurvivesAFailedCloseAndALostLog)
{
    struct Case {
        const char* name;
        std::string settings;
        std::vector<std::string> args;
        bool lostLog;
        int code;
        std::string result;
        std::string error;  // empty: none
    };
    const std::string read = "NAND Dump has been created! 0 bad block/s has been counted. ";
    // 2162688 is 16 × 64 × 2112, the size of chip 1's 16 sectors. The close failure raises each
    // run's exit code to 3 while the result stays.
    const std::vector<Case> cases = {
        {"close fails after a read", "fail.KestUsbClose = always\n", {"read", "--flash", "1", "--sectors", "2", "d.bin"},
         false, 3, read + "Check the log for the details.", "KestUsbClose failed."},
        {"close fails after a write with failures", "fail.KestUsbClose = always\nfail.KestFlashWrite = call 1\n",
         {"write", "--flash", "1", "--sectors", "2", "w.bin"}, false, 3,
         "NAND Dump has been restored! 0 NAND bad block/s has been skipped. 0 File Dump bad block/s has been skipped. "
         "1 NAND Write Error/s has occured. Check the log for the details.",
         "KestUsbClose failed."},
        {"close fails after a short command", "fail.KestUsbClose = always\n", {"size", "--flash", "1"}, false, 3,
         "Device Size is 2162688", "KestUsbClose failed."},
        {"the log could not be written", "", {"read", "--flash", "1", "--sectors", "2", "d.bin"}, true, 1,
         read + "The log KestruneLog.txt could not be written.", ""},
    };
    // Each case runs twice, as text and as JSON, each in its own folder with w.bin written.
    for (const Case& c : cases) {
        for (bool json : {false, true}) {
            SimFolder folder(kSmallChips + c.settings);
            WriteDump("w.bin", 2);
            if (c.lostLog)
                std::filesystem::create_directory("KestruneLog.txt");
            std::vector<std::string> args = c.args;
            if (json)
                args.push_back("--json");
            const CliRun run = RunCli(args);
            EXPECT_EQ(run.code, c.code) << c.name;
            // Standard error ends with the error, after any progress lines.
            if (c.error.empty()) {
                EXPECT_EQ(run.err.find("marrowfen-cli:"), std::string::npos) << c.name;
            } else {
                // Standard error either ends with the error after progress lines, or is that
                // single line alone.
                EXPECT_TRUE(std::string_view(run.err).ends_with("\nmarrowfen-cli: " + c.error + "\n") ||
                            run.err == "marrowfen-cli: " + c.error + "\n")
                    << c.name << ": " << run.err;
            }
            if (!json) {
                EXPECT_EQ(run.out, c.result + "\n") << c.name;
                continue;
            }
            const QJsonObject object = Parsed(run);
            EXPECT_EQ(object["exit_code"], QJsonValue(c.code)) << c.name;
            EXPECT_EQ(object["result"].toString().toStdString(), c.result) << c.name;
            // With no error the field must be absent; toString of a missing field gives the empty
            // string that c.error holds.
            EXPECT_EQ(object["error"].toString().toStdString(), c.error) << c.name;
            // Only commands that report log_written are checked for it; size's fields do not
            // include it.
            if (object.contains("log_written")) {
                EXPECT_EQ(object["log_written"], QJsonValue(!c.lostLog)) << c.name;
            }
        }
    }
}

}  // namespace
}  // namespace kest::test
