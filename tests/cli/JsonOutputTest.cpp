// --json: one object on standard output, parsed back here by Qt's own JSON reader.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <bit>

#include "CliFolder.h"

namespace kest::test {
namespace {

QJsonObject Parsed(const CliRun& run)
{
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
    QJsonParseError error{};
    QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(run.out), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << run.out;
    EXPECT_TRUE(document.isObject()) << run.out;
    return document.object();
}

QString Sha256Of(const std::string& fileName)
{
    QFile file(QString::fromStdString(fileName));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return QString::fromLatin1(hash.result().toHex());
}

TEST(JsonOutput, ADumpReadGivesItsFiguresAndTheDumpsDigest)
{
    SimFolder folder(kSmallChips);
    CliRun run = RunCli({"read", "--flash", "0", "--first", "4", "--sectors", "3", "--json", "d.bin"});
    ASSERT_EQ(run.code, 0) << run.err;
    QJsonObject object = Parsed(run);
    EXPECT_EQ(object["command"].toString(), "read");
    EXPECT_EQ(object["exit_code"].toInt(), 0);
    EXPECT_EQ(object["flash"].toInt(), 0);
    EXPECT_EQ(object["file"].toString(), "d.bin");
    EXPECT_EQ(object["address"].toInteger(), 4 * kSector);
    EXPECT_EQ(object["bytes"].toInteger(), 3 * kSector);
    EXPECT_EQ(object["sectors"].toInt(), 3);
    EXPECT_EQ(object["bad_blocks"].toInt(), 1);
    EXPECT_EQ(object["result"].toString(),
              "NAND Dump has been created! 1 bad block/s has been counted. Check the log for the details.");
    EXPECT_EQ(object["sha256"].toString(), Sha256Of("d.bin"));
    EXPECT_EQ(object["sha256"].toString().size(), 64);
}

TEST(JsonOutput, AWriteCountsFailedWritesAndBadBlocksOnBothSides)
{
    SimFolder folder(kSmallChips + std::string("chip1.bad_blocks = 0\nfail.KestFlashWrite = call 1\n"));
    std::string dump(3 * kSector, '\x5A');
    dump[2 * kSector + 2048] = '\0';  // the file's third sector is marked bad
    WriteFile("d.bin", dump);
    CliRun run = RunCli({"--json", "write", "--flash", "1", "--sectors", "3", "--no-write-verify", "d.bin"});
    EXPECT_EQ(run.code, 1) << run.err;
    QJsonObject object = Parsed(run);
    EXPECT_EQ(object["exit_code"].toInt(), 1);
    EXPECT_EQ(object["sectors"].toInt(), 3);
    EXPECT_EQ(object["bad_blocks"].toInt(), 1);
    EXPECT_EQ(object["file_bad_blocks"].toInt(), 1);
    EXPECT_EQ(object["failed_writes"].toInt(), 1);
    EXPECT_EQ(object["erase_errors"].toInt(), 0);
    EXPECT_FALSE(object["write_verify"].toBool(true));
    EXPECT_TRUE(object["skip_bad_blocks"].toBool(false));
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
        EXPECT_EQ(object["unchanged_sectors"].toInt(-1), c.unchanged) << run.out;
        EXPECT_EQ(object["blank_sectors"].toInt(-1), c.blank) << run.out;
        EXPECT_EQ(object["skip_blank"].toBool(), std::count(args.begin(), args.end(), "--skip-blank") == 1);
        EXPECT_EQ(object["only_changed"].toBool(), std::count(args.begin(), args.end(), "--only-changed") == 1);
        EXPECT_EQ(object["failed_writes"].toInt(-1), 0);
    }
}

TEST(JsonOutput, EraseBlankSizeAndInfoGiveTheirFigures)
{
    SimFolder folder(kSmallChips + std::string("chip1.full_name = Caf\xE9 chip\n"));
    QJsonObject erase = Parsed(RunCli({"--json", "erase", "--flash", "0", "--sectors", "7", "--no-skip-bad-blocks"}));
    EXPECT_EQ(erase["sectors"].toInt(), 7);
    EXPECT_EQ(erase["erased"].toInt(), 7);
    EXPECT_EQ(erase["bad_blocks"].toInt(), 1);
    EXPECT_EQ(erase["erase_errors"].toInt(), 0);

    QJsonObject blank = Parsed(RunCli({"--json", "blank", "--flash", "0"}));
    EXPECT_FALSE(blank["blank"].toBool(true));
    EXPECT_EQ(blank["exit_code"].toInt(), 1);
    EXPECT_EQ(Parsed(RunCli({"--json", "size", "--flash", "1"}))["device_size"].toInteger(), 16 * kSector);

    QJsonObject info = Parsed(RunCli({"info", "--json"}));
    EXPECT_EQ(info["dll_version"].toString(), "2.1.0.7");
    EXPECT_EQ(info["pld_status"].toString(), "Programmed");
    QJsonArray flashes = info["flashes"].toArray();
    ASSERT_EQ(flashes.size(), 2);
    EXPECT_EQ(flashes[0].toObject()["id"].toString(), "0x00EC");
    EXPECT_EQ(flashes[1].toObject()["index"].toInt(), 1);
    // The driver's 8-bit name arrives as valid JSON, read as Latin-1.
    EXPECT_EQ(flashes[1].toObject()["full_name"].toString(), QString::fromUtf8("Caf\xC3\xA9 chip"));
}

TEST(JsonOutput, AVerifyGivesItsReport)
{
    SimFolder folder(kSmallChips);
    ASSERT_EQ(RunCli({"read", "--flash", "0", "--first", "4", "--sectors", "3", "d.bin"}).code, 0);
    std::string dump = ReadFile("d.bin");
    const std::size_t at = 2 * kSector + 2048 + 7;  // sector 6's spare area, past its bad-block byte
    const auto found = static_cast<unsigned char>(dump[at]);
    dump[at] = static_cast<char>(found ^ 0x81);
    WriteFile("d.bin", dump);

    CliRun run = RunCli({"verify", "--json", "--flash", "0", "--first", "4", "--sectors", "3",
                         "--file-starts-at-first-sector", "d.bin"});
    EXPECT_EQ(run.code, 1) << run.err;
    QJsonObject object = Parsed(run);
    EXPECT_EQ(object["exit_code"].toInt(), 1);
    EXPECT_EQ(object["sectors"].toInt(), 3);
    EXPECT_EQ(object["compared"].toInt(), 2);
    EXPECT_EQ(object["equal"].toInt(), 1);
    EXPECT_EQ(object["differing"].toInt(), 1);
    EXPECT_EQ(object["skipped"].toInt(), 1);  // sector 5, bad on the chip and so in its dump
    EXPECT_EQ(object["differing_bytes"].toInt(), 1);
    EXPECT_EQ(object["ones_read_as_zero"].toInt() + object["zeros_read_as_one"].toInt(), 2);
    EXPECT_EQ(object["ones_read_as_zero"].toInt(), std::popcount(static_cast<unsigned>(~found & 0x81)));
    QJsonObject first = object["first_mismatch"].toObject();
    EXPECT_EQ(first["sector"].toInt(), 6);
    EXPECT_EQ(first["page"].toInt(), 0);
    EXPECT_EQ(first["byte"].toInt(), 2048 + 7);
    EXPECT_EQ(first["area"].toString(), "spare");
    EXPECT_EQ(first["file_offset"].toInteger(), static_cast<qint64>(at));
    EXPECT_EQ(first["expected"].toInt(), found ^ 0x81);
    EXPECT_EQ(first["found"].toInt(), found);
    EXPECT_EQ(object["file_sha256"].toString().size(), 64);
    EXPECT_NE(object["file_sha256"].toString(), object["chip_sha256"].toString());
    EXPECT_TRUE(object["file_starts_at_first_sector"].toBool(false));
}

TEST(JsonOutput, AScanListsTheBadSectorsOfTheWholeChip)
{
    SimFolder folder(kSmallChips + std::string("chip1.bad_blocks = 2, 9\n"));
    CliRun run = RunCli({"--json", "scan", "--flash", "1"});
    EXPECT_EQ(run.code, 0) << run.err;
    QJsonObject object = Parsed(run);
    EXPECT_EQ(object["first"].toInt(), 0);
    EXPECT_EQ(object["sectors"].toInt(), 16);
    EXPECT_FALSE(object["stopped"].toBool(true));
    EXPECT_EQ(object["bad_blocks"].toArray(), QJsonArray({2, 9}));
    EXPECT_EQ(object["result"].toString(),
              "Bad block scan done: 16 sectors scanned, 2 bad block/s found. Check the log for the details.");
}

TEST(JsonOutput, ADriverErrorIsReportedInTheObject)
{
    SimFolder folder(kSmallChips + std::string("fail.KestFlashReset = always\nerror.KestFlashReset = Flash \"stuck\""));
    CliRun run = RunCli({"--json", "reset", "--flash", "1"});
    EXPECT_EQ(run.code, 3);
    QJsonObject object = Parsed(run);
    EXPECT_EQ(object["error"].toString(), "Flash \"stuck\"");
    EXPECT_EQ(object["exit_code"].toInt(), 3);
    EXPECT_FALSE(object.contains("result"));
    EXPECT_EQ(run.err, "marrowfen-cli: Flash \"stuck\"\n");
}

}  // namespace
}  // namespace kest::test
