// A dump as a viewer shows it: lines that follow the page (a heading with the sector,
// page and file offset, the data bytes in rows, then the spare bytes apart), runs of
// blank pages folded into one line, and a search for bytes in the data, the spare or the
// raw file. Only the pages on screen are read, and a search reads in chunks that it
// reports and may be stopped between, so memory stays flat whatever the dump's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kest {

// Reads single pages at any offset of a dump: what is shown, never the whole file.
class DumpPageReader {
public:
    // Raises DumpInputError "Cannot open file NAME. <reason>", before opening anything
    // that is no regular file.
    explicit DumpPageReader(const std::string& name);

    std::uint64_t Size() const { return size_; }
    // Whole pages; a last one cut short counts, its missing bytes read as 0xFF.
    std::uint64_t Pages() const;
    // Fills `bytes` (PageSize of them) with the page; false when it lies past the end.
    bool ReadPage(std::uint64_t page, std::uint8_t* bytes);
    // Reads up to `length` bytes from `offset`; answers how many the file had.
    std::size_t ReadAt(std::uint64_t offset, std::uint8_t* bytes, std::size_t length);

private:
    std::string name_;
    std::ifstream file_;
    std::uint64_t size_ = 0;
};

struct ViewLine {
    enum class Kind { PageHeading, DataRow, SpareRow, BlankRun };
    Kind kind = Kind::PageHeading;
    std::uint64_t page = 0;      // the page the line belongs to; a blank run's first
    std::uint64_t lastPage = 0;  // a blank run's last page
    std::uint32_t offset = 0;    // a row's first byte within its page

    bool operator==(const ViewLine&) const = default;
};

// Lines of one non-blank page: its heading, its data rows, its spare rows.
std::uint32_t LinesPerPage(std::uint32_t rowBytes);

// A blank page holds 0xFF only. Looking for a run's end reads at most this many pages
// ahead; a longer run goes on in the next line.
inline constexpr std::uint64_t kBlankRunLookahead = 16384;

// `count` lines from line `lineInPage` of page `firstPage` on (a blank page starts a
// run at once). Rows hold `rowBytes` bytes (16 or 32).
std::vector<ViewLine> LayOutLines(DumpPageReader& reader, std::uint64_t firstPage, std::uint32_t lineInPage,
                                  std::size_t count, std::uint32_t rowBytes);

// Where the top of a view stands: a page and a line within it (0, its heading).
struct ViewPosition {
    std::uint64_t page = 0;
    std::uint32_t line = 0;
    bool operator==(const ViewPosition&) const = default;
};

// The position `lines` lines further down (negative: up), a blank run counting as one
// line; it stays within the dump.
ViewPosition MoveLines(DumpPageReader& reader, ViewPosition from, std::int64_t lines, std::uint32_t rowBytes);

// "sector 3, page 5, offset 0x00068A40" for a page heading.
std::string PageHeading(std::uint64_t page);
// "page 12 blank" or "pages 12 to 4095 blank".
std::string BlankRunText(std::uint64_t first, std::uint64_t last);

// The bytes a search looks at: the data bytes of the pages one after the other, their
// spare bytes one after the other, or the file as it is.
enum class SearchArea { Data, Spare, Raw };

// "DE AD be ef", "0xDEADBEEF" or "de:ad": whole bytes in hexadecimal; nothing when the
// text is no such list.
std::optional<std::vector<std::uint8_t>> ParseHexBytes(const std::string& text);

// Told the bytes looked at so far and in all, after every chunk; answers false to stop.
using SearchProgress = std::function<bool(std::uint64_t done, std::uint64_t total)>;

struct SearchHit {
    std::uint64_t offset = 0;  // file offset of the first byte found
    bool operator==(const SearchHit&) const = default;
};

struct SearchOutcome {
    std::optional<SearchHit> hit;
    bool stopped = false;
};

// Whether the byte at file offset `offset` is one of the `length` bytes of `area` that a
// match found at `match` covers: past a page boundary, the other area's bytes are not.
bool InMatch(SearchArea area, std::uint64_t match, std::size_t length, std::uint64_t offset);

// The first match that starts at file offset `from` or after it (forward), or the last
// one that starts before it (backward; `from` = the size searches from the end). A match in the data or spare area may run
// across a page boundary: the other area's bytes between are not part of it.
SearchOutcome SearchDump(DumpPageReader& reader, const std::vector<std::uint8_t>& pattern, SearchArea area,
                         std::uint64_t from, bool forward, const SearchProgress& progress = {});

}  // namespace kest
