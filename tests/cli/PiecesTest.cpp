// The command line's own small pieces: digest, JSON text, progress lines, result line.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "cli/Commands.h"
#include "cli/Json.h"
#include "cli/Progress.h"
#include "dump/Sha256Digest.h"

namespace kest::test {
namespace {

std::string Digest(const std::string& text, std::size_t chunk)
{
    Sha256 hash;
    for (std::size_t at = 0; at < text.size(); at += chunk)
        hash.Update(reinterpret_cast<const std::uint8_t*>(text.data() + at), std::min(chunk, text.size() - at));
    return hash.HexDigest();
}

// Published digests, fed whole and in uneven pieces that straddle the 64-byte blocks.
TEST(Sha256, MatchesKnownDigestsHoweverTheDataArrives)
{
    struct Case {
        std::string text;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases)
        for (std::size_t chunk : {std::size_t{1} << 20, std::size_t{7}, std::size_t{64}})
            EXPECT_EQ(Digest(c.text, chunk), c.digest) << c.text.size() << " bytes in pieces of " << chunk;
}

// Whatever bytes a driver or a file name brings, the line is valid JSON: escaped,
// with bytes that are no UTF-8 replaced instead of raising.
TEST(JsonLine, StringsAreEscapedAndAlwaysValidUtf8)
{
    struct Case {
        std::string text;
        std::string json;
    };
    const Case cases[] = {
        {"plain", "\"plain\""},
        {"a \"quoted\" \\ path", R"("a \"quoted\" \\ path")"},
        {"two\nlines\r\tand\x01", R"("two\nlines\r\tand\u0001")"},
        {"caf\xC3\xA9", "\"caf\xC3\xA9\""},                       // UTF-8 stays as it is
        {"Caf\xE9 \xFF", "\"Caf\xEF\xBF\xBD \xEF\xBF\xBD\""},  // other 8-bit text is replaced
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},          // an overlong form is no UTF-8
    };
    for (const Case& c : cases)
        EXPECT_EQ(cli::JsonLine({{"k", c.text}}), "{\"k\":" + c.json + "}") << c.text;
}

// Members keep the order they were added in, and numbers past 32 bits stay numbers.
TEST(JsonLine, KeepsTheOrderOfMembers)
{
    cli::Json object = {{"name", "x"}, {"sectors", 4294967295u}, {"below", -3}, {"none", nullptr}};
    object["list"] = std::vector<std::uint32_t>{2, 9};
    object["ok"] = false;
    EXPECT_EQ(cli::JsonLine(object),
              R"({"name":"x","sectors":4294967295,"below":-3,"none":null,"list":[2,9],"ok":false})");
}

// Steps the line through a run on a clock that moves by `tick` a sector.
std::string TenthLines(std::uint32_t total, std::uint32_t steps, std::chrono::milliseconds tick = {})
{
    std::chrono::steady_clock::time_point now{};
    std::ostringstream out;
    {
        cli::ProgressLine progress(out, false, "read", total, [&] { return now; });
        for (std::uint32_t i = 0; i < steps; ++i) {
            now += tick;
            progress.Step();
        }
    }
    return out.str();
}

// Away from a terminal, a line at each tenth and never more than ten lines.
TEST(ProgressLine, WritesOneLineAtEachTenthAwayFromATerminal)
{
    EXPECT_EQ(TenthLines(0, 0), "");
    EXPECT_EQ(TenthLines(3, 3), "read: 33% (1 / 3 sectors)\nread: 66% (2 / 3 sectors)\nread: 100% (3 / 3 sectors)\n");
    EXPECT_EQ(TenthLines(1024, 250), "read: 10% (103 / 1024 sectors)\nread: 20% (205 / 1024 sectors)\n");
    const std::string all = TenthLines(1024, 1024);
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 10);
    EXPECT_NE(all.find("read: 100% (1024 / 1024 sectors)\n"), std::string::npos);
    // A run that steps past its count (a range starting inside a sector) stays at 100%.
    EXPECT_EQ(TenthLines(1, 3), "read: 100% (1 / 1 sectors)\n");
    // With time passing, the rate and the time left: 10 ms a sector is 13.5 MB/s.
    EXPECT_EQ(TenthLines(10, 2, std::chrono::milliseconds(10)),
              "read: 10% (1 / 10 sectors \xC2\xB7 13.5 MB/s \xC2\xB7 0:01 left)\n"
              "read: 20% (2 / 10 sectors \xC2\xB7 13.5 MB/s \xC2\xB7 0:01 left)\n");
}

// On a terminal the bar is redrawn in place, at most every tenth of a second and at
// the end, with the rate and time left once time has passed; its line is ended once.
TEST(ProgressLine, RedrawsABarInPlaceOnATerminal)
{
    using namespace std::chrono;
    steady_clock::time_point now{};
    std::ostringstream out;
    {
        cli::ProgressLine progress(out, true, "erase", 4, [&] { return now; });
        progress.Step();  // first: drawn
        now += milliseconds(50);
        progress.Step();  // too soon: not drawn
        now += milliseconds(60);
        progress.Step();  // drawn: 3 sectors in 110 ms
        progress.Step();  // the last: drawn at once
    }
    EXPECT_EQ(out.str(), "\rerase [#######-----------------------] 1 / 4 sectors"
                         "\rerase [######################--------] 3 / 4 sectors \xC2\xB7 3.7 MB/s \xC2\xB7 0:01 left"
                         "\rerase [##############################] 4 / 4 sectors \xC2\xB7 4.9 MB/s \xC2\xB7 0:00 left\n");
}

TEST(ResultLine, JoinsTheMessageLinesWithOneBlank)
{
    EXPECT_EQ(cli::OneLine("NAND Dump has been created!\n\n1 bad block/s has been counted.\n\nCheck the log."),
              "NAND Dump has been created! 1 bad block/s has been counted. Check the log.");
    EXPECT_EQ(cli::OneLine("Reset OK!"), "Reset OK!");
    EXPECT_EQ(cli::OneLine(""), "");
}

}  // namespace
}  // namespace kest::test
