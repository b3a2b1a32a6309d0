// The viewer's model: lines that follow the page, blank runs folded into one line,
// moving by lines across runs, and a search that finds a match across a page boundary
// in the data or spare bytes alone, forward and backward, and can be stopped.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "SimFolder.h"
#include "base/Geometry.h"
#include "dump/DumpView.h"

namespace kest::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Kind = ViewLine::Kind;

// Pages that are blank (0xFF) but where `written` says otherwise.
Bytes PagesWith(std::uint64_t pages, const std::vector<std::uint64_t>& written)
{
    Bytes bytes(pages * PageSize, 0xFF);
    for (std::uint64_t page : written)
        bytes[page * PageSize + 5] = 0x42;
    return bytes;
}

TEST(DumpView, FoldsRunsOfBlankPagesIntoOneLine)
{
    SimFolder folder;
    // Page 0 written, 1 to 3 blank, 4 written, 5 blank alone, 6 and 7 blank to the end.
    WriteBytes("d.bin", PagesWith(8, {0, 4}));
    DumpPageReader reader("d.bin");
    ASSERT_EQ(reader.Pages(), 8U);
    const std::uint32_t perPage = LinesPerPage(16);
    EXPECT_EQ(perPage, 1U + 128U + 4U);
    EXPECT_EQ(LinesPerPage(32), 1U + 64U + 2U);

    const std::vector<ViewLine> lines = LayOutLines(reader, 0, 0, 1000, 16);
    ASSERT_EQ(lines.size(), 2 * perPage + 2);
    EXPECT_EQ(lines[0], (ViewLine{Kind::PageHeading, 0, 0, 0}));
    EXPECT_EQ(lines[1], (ViewLine{Kind::DataRow, 0, 0, 0}));
    EXPECT_EQ(lines[128], (ViewLine{Kind::DataRow, 0, 0, 2032}));
    EXPECT_EQ(lines[129], (ViewLine{Kind::SpareRow, 0, 0, 2048}));
    EXPECT_EQ(lines[132], (ViewLine{Kind::SpareRow, 0, 0, 2096}));
    EXPECT_EQ(lines[perPage], (ViewLine{Kind::BlankRun, 1, 3, 0}));
    EXPECT_EQ(lines[perPage + 1], (ViewLine{Kind::PageHeading, 4, 4, 0}));
    EXPECT_EQ(lines.back(), (ViewLine{Kind::BlankRun, 5, 7, 0}));
    EXPECT_EQ(BlankRunText(1, 3), "pages 1 to 3 blank");
    EXPECT_EQ(BlankRunText(12, 12), "page 12 blank");
    EXPECT_EQ(PageHeading(64 + 5), "sector 1, page 5, offset 0x00023940");

    // From the middle of a page, and only as many lines as asked for.
    const std::vector<ViewLine> some = LayOutLines(reader, 0, 131, 3, 16);
    EXPECT_EQ(some, (std::vector<ViewLine>{{Kind::SpareRow, 0, 0, 2080}, {Kind::SpareRow, 0, 0, 2096},
                                           {Kind::BlankRun, 1, 3, 0}}));
}

// A page is blank only when every byte is 0xFF: one byte written at either end of its
// data or of its spare keeps it unfolded, between two runs of one blank page each.
TEST(DumpView, APageWithOneWrittenByteAtAnyPlaceIsNotBlank)
{
    SimFolder folder;
    const std::uint32_t perPage = LinesPerPage(16);
    for (const std::uint32_t offset : {0U, 2047U, 2048U, 2111U}) {
        Bytes bytes(3 * PageSize, 0xFF);
        bytes[PageSize + offset] = 0x00;
        WriteBytes("d.bin", bytes);
        DumpPageReader reader("d.bin");
        const std::vector<ViewLine> lines = LayOutLines(reader, 0, 0, 1000, 16);
        ASSERT_EQ(lines.size(), perPage + 2) << "byte at " << offset;
        EXPECT_EQ(lines.front(), (ViewLine{Kind::BlankRun, 0, 0, 0})) << "byte at " << offset;
        EXPECT_EQ(lines[1], (ViewLine{Kind::PageHeading, 1, 1, 0})) << "byte at " << offset;
        EXPECT_EQ(lines.back(), (ViewLine{Kind::BlankRun, 2, 2, 0})) << "byte at " << offset;
        EXPECT_EQ(MoveLines(reader, {0, 0}, 1, 16), (ViewPosition{1, 0})) << "byte at " << offset;
        EXPECT_EQ(MoveLines(reader, {1, 0}, perPage, 16), (ViewPosition{2, 0})) << "byte at " << offset;
    }
}

TEST(DumpView, MovesByLinesWithABlankRunAsOneLine)
{
    SimFolder folder;
    WriteBytes("d.bin", PagesWith(6, {0, 4}));
    DumpPageReader reader("d.bin");
    const std::uint32_t last = LinesPerPage(32) - 1;
    struct Case {
        ViewPosition from;
        std::int64_t lines;
        ViewPosition to;
    };
    const std::vector<Case> cases = {
        {{0, 0}, 1, {0, 1}},
        {{0, last}, 1, {1, 0}},         // onto the run
        {{0, last}, 2, {4, 0}},         // the run is one line
        {{2, 0}, 0, {1, 0}},            // inside a run: its first page
        {{4, 0}, -1, {1, 0}},           // up onto the run's start
        {{4, 0}, -2, {0, last}},
        {{0, 0}, -5, {0, 0}},           // not above the first line
        {{4, last}, 1, {5, 0}},
        {{5, 0}, 3, {5, 0}},            // not past the last line
    };
    for (const Case& c : cases) {
        const ViewPosition to = MoveLines(reader, c.from, c.lines, 32);
        EXPECT_EQ(to, c.to) << c.from.page << ":" << c.from.line << " by " << c.lines;
    }
}

TEST(DumpView, ParsesHexBytes)
{
    EXPECT_EQ(ParseHexBytes("DE AD be ef"), (Bytes{0xDE, 0xAD, 0xBE, 0xEF}));
    EXPECT_EQ(ParseHexBytes("0x0102"), (Bytes{0x01, 0x02}));
    EXPECT_EQ(ParseHexBytes("de:ad"), (Bytes{0xDE, 0xAD}));
    for (const char* bad : {"", "ABC", "xyz", "12 3", "0x"})
        EXPECT_FALSE(ParseHexBytes(bad).has_value()) << bad;
}

// "ABCD" split over the end of page 0's data and the start of page 1's data, with the
// spare bytes between: found in the data, not in the raw file. "WXYZ" over the spare of
// pages 1 and 2 likewise; "RAW!" lies in the raw file across data and spare.
TEST(DumpView, SearchesEachAreaAcrossPageBoundaries)
{
    SimFolder folder;
    Bytes bytes(4 * PageSize, 0x00);
    auto put = [&](std::uint64_t at, const std::string& text) { std::copy(text.begin(), text.end(), bytes.begin() + at); };
    put(PageDataBytes - 2, "AB");
    put(PageSize, "CD");
    put(PageSize + PageSize - 2, "WX");
    put(2 * PageSize + PageDataBytes, "YZ");
    put(3 * PageSize + PageDataBytes - 2, "RAW!");
    WriteBytes("d.bin", bytes);
    DumpPageReader reader("d.bin");
    auto pattern = [](const std::string& text) { return Bytes(text.begin(), text.end()); };
    auto find = [&](const std::string& text, SearchArea area, std::uint64_t from, bool forward) {
        return SearchDump(reader, pattern(text), area, from, forward).hit;
    };

    EXPECT_EQ(find("ABCD", SearchArea::Data, 0, true), (SearchHit{PageDataBytes - 2}));
    EXPECT_FALSE(find("ABCD", SearchArea::Raw, 0, true).has_value());
    EXPECT_FALSE(find("ABCD", SearchArea::Spare, 0, true).has_value());
    EXPECT_EQ(find("WXYZ", SearchArea::Spare, 0, true), (SearchHit{2 * PageSize - 2}));
    EXPECT_FALSE(find("WXYZ", SearchArea::Data, 0, true).has_value());
    EXPECT_EQ(find("RAW!", SearchArea::Raw, 0, true), (SearchHit{3 * PageSize + PageDataBytes - 2}));
    EXPECT_FALSE(find("RAW!", SearchArea::Data, 0, true).has_value());

    // What a match covers: its area's bytes only, on both sides of the border.
    const std::uint64_t abcd = PageDataBytes - 2;
    for (const std::uint64_t offset : {abcd, abcd + 1, std::uint64_t{PageSize}, std::uint64_t{PageSize} + 1})
        EXPECT_TRUE(InMatch(SearchArea::Data, abcd, 4, offset)) << offset;
    for (const std::uint64_t offset : {abcd - 1, std::uint64_t{PageDataBytes}, std::uint64_t{PageSize} - 1,
                                       std::uint64_t{PageSize} + 2})
        EXPECT_FALSE(InMatch(SearchArea::Data, abcd, 4, offset)) << offset;
    EXPECT_TRUE(InMatch(SearchArea::Raw, abcd, 4, PageDataBytes));
    const std::uint64_t wxyz = 2 * PageSize - 2;
    EXPECT_TRUE(InMatch(SearchArea::Spare, wxyz, 4, 2 * PageSize + PageDataBytes + 1));
    EXPECT_FALSE(InMatch(SearchArea::Spare, wxyz, 4, 2 * PageSize));

    // Next and previous: a match at `from` is found going forward, not going back.
    const std::uint64_t ab = PageDataBytes - 2;
    EXPECT_FALSE(find("ABCD", SearchArea::Data, ab + 1, true).has_value());
    EXPECT_EQ(find("ABCD", SearchArea::Data, bytes.size(), false), (SearchHit{ab}));
    EXPECT_FALSE(find("ABCD", SearchArea::Data, ab, false).has_value());
    EXPECT_EQ(find("ABCD", SearchArea::Data, ab + 1, false), (SearchHit{ab}));
}

// Matches further apart than one chunk of the search, found from either side, and the
// progress that stops it.
TEST(DumpView, SearchesChunkByChunkAndStops)
{
    SimFolder folder;
    const std::uint64_t pages = 3000;
    Bytes bytes(pages * PageSize, 0x11);
    const std::vector<std::uint64_t> pagesWithMatch = {3, 1500, 2999};
    for (std::uint64_t page : pagesWithMatch)
        bytes[page * PageSize + 100] = 0xC3, bytes[page * PageSize + 101] = 0x3C;
    WriteBytes("d.bin", bytes);
    DumpPageReader reader("d.bin");
    const Bytes pattern = {0xC3, 0x3C};

    std::vector<std::uint64_t> forward;
    for (auto hit = SearchDump(reader, pattern, SearchArea::Data, 0, true).hit; hit;
         hit = SearchDump(reader, pattern, SearchArea::Data, hit->offset + 1, true).hit)
        forward.push_back(hit->offset / PageSize);
    EXPECT_EQ(forward, pagesWithMatch);
    std::vector<std::uint64_t> backward;
    for (auto hit = SearchDump(reader, pattern, SearchArea::Raw, bytes.size(), false).hit; hit;
         hit = SearchDump(reader, pattern, SearchArea::Raw, hit->offset, false).hit)
        backward.insert(backward.begin(), hit->offset / PageSize);
    EXPECT_EQ(backward, pagesWithMatch);

    int calls = 0;
    const SearchOutcome stopped = SearchDump(reader, {0xEE}, SearchArea::Data, 0, true,
                                             [&](std::uint64_t done, std::uint64_t total) {
                                                 EXPECT_LT(done, total);
                                                 return ++calls < 2;
                                             });
    EXPECT_TRUE(stopped.stopped);
    EXPECT_FALSE(stopped.hit.has_value());
    EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace kest::test
