/*
 * Serves a hex viewer and search over a dump file, reading only the pages needed. DumpPageReader
 * reads pages or byte ranges and pads a short last page with 0xFF. LayOutLines and MoveLines walk
 * pages as a heading, data rows and spare rows, and fold each blank run into one line by probing
 * ahead or back with BlankRunEnd and BlankRunStart. SearchDump maps a search area onto logical
 * positions with AreaMap, reads chunks of them with ReadArea and reports progress between chunks.
 */
#include "dump/DumpView.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <functional>

#include "base/Geometry.h"
#include "driver/Utf8Path.h"
#include "dump/DumpFamily.h"
#include "dump/DumpInput.h"

namespace kest {

namespace {

// Pages a search reads at once: about 2 MiB of the file, whatever the area.
constexpr std::uint64_t kSearchChunkPages = 1024;

bool IsBlank(const std::uint8_t* bytes, std::size_t length)
{
    return std::all_of(bytes, bytes + length, [](std::uint8_t byte) { return byte == 0xFF; });
}

std::uint32_t SpareRows(std::uint32_t rowBytes)
{
    // Rounds up, so a spare area that does not fill its last row still gets a row for the
    // remainder.
    return (PageSpareBytes + rowBytes - 1) / rowBytes;
}

// Where each area's bytes lie in the file, as one run of logical positions.
struct AreaMap {
    std::uint64_t start;   // within a page
    std::uint64_t length;  // bytes a page gives the area

    // Raw covers the whole page as one run starting at 0.
    static AreaMap Of(SearchArea area)
    {
        switch (area) {
        case SearchArea::Data:
            return {0, PageDataBytes};
        case SearchArea::Spare:
            return {PageDataBytes, PageSpareBytes};
        case SearchArea::Raw:
            break;
        }
        return {0, PageSize};
    }
    // Area bytes at file offsets below `offset`.
    std::uint64_t Before(std::uint64_t offset) const
    {
        // Counts whole pages before offset at `length` area bytes each, plus the area bytes
        // already passed in offset's own page. In the data area, an offset inside the spare part
        // counts the full data length. In the spare area, an offset inside the data part counts 0.
        const std::uint64_t inPage = offset % PageSize;
        const std::uint64_t partial = inPage <= start ? 0 : std::min(inPage - start, length);
        return offset / PageSize * length + partial;
    }
    // The inverse of Before for positions inside the area: logical / length picks the page, and
    // logical % length is the position within the area's part of that page.
    std::uint64_t FileOffset(std::uint64_t logical) const
    {
        return logical / length * PageSize + start + logical % length;
    }
};

// Logical bytes [first, end) of an area, read from the file in one piece.
std::vector<std::uint8_t> ReadArea(DumpPageReader& reader, const AreaMap& map, std::uint64_t first, std::uint64_t end)
{
    std::vector<std::uint8_t> area;
    if (end <= first)
        return area;
    // Reads one contiguous file span from the first wanted byte to the last. For the data or spare
    // area, this span includes the other area's bytes between pages, which the loop skips.
    const std::uint64_t fileFirst = map.FileOffset(first);
    const std::uint64_t fileEnd = map.FileOffset(end - 1) + 1;
    std::vector<std::uint8_t> file(static_cast<std::size_t>(fileEnd - fileFirst));
    // A short read shrinks the buffer, and the loop then stops at the first position past it.
    file.resize(reader.ReadAt(fileFirst, file.data(), file.size()));
    area.reserve(static_cast<std::size_t>(end - first));
    for (std::uint64_t logical = first; logical < end; ++logical) {
        const std::uint64_t at = map.FileOffset(logical) - fileFirst;
        if (at >= file.size())
            break;
        // Runs of an area are contiguous within a page: copy a page's part at a time.
        const std::uint64_t run = std::min(end - logical, map.length - logical % map.length);
        // The run ends at the end of the range or at the end of the area's part of the current
        // page. For example, with length 8 and logical 5, a run holds at most 3 bytes.
        const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(run, file.size() - at));
        area.insert(area.end(), file.begin() + static_cast<std::ptrdiff_t>(at),
                    file.begin() + static_cast<std::ptrdiff_t>(at + take));
        // Together with the loop's ++, this advances by exactly the bytes copied.
        logical += take - 1;
    }
    return area;
}

// The page `page` and the pages after it while they are blank, up to the look-ahead.
std::uint64_t BlankRunEnd(DumpPageReader& reader, std::uint64_t page)
{
    std::vector<std::uint8_t> bytes(PageSize);
    std::uint64_t last = page;
    // The limit keeps a run to at most kBlankRunLookahead pages counted from `page`. The caller
    // has already found `page` blank.
    const std::uint64_t limit = std::min(reader.Pages(), page + kBlankRunLookahead);
    // Stops at the first page that is non-blank or cannot be read, and returns the last blank page
    // rather than the one after it.
    while (last + 1 < limit && reader.ReadPage(last + 1, bytes.data()) && IsBlank(bytes.data(), bytes.size()))
        ++last;
    return last;
}

std::uint64_t BlankRunStart(DumpPageReader& reader, std::uint64_t page)
{
    std::vector<std::uint8_t> bytes(PageSize);
    std::uint64_t first = page;
    // Mirrors BlankRunEnd, looking back at most kBlankRunLookahead - 1 pages and never below page
    // 0.
    const std::uint64_t limit = page >= kBlankRunLookahead ? page - kBlankRunLookahead + 1 : 0;
    while (first > limit && reader.ReadPage(first - 1, bytes.data()) && IsBlank(bytes.data(), bytes.size()))
        --first;
    return first;
}

bool PageIsBlank(DumpPageReader& reader, std::uint64_t page)
{
    std::vector<std::uint8_t> bytes(PageSize);
    return reader.ReadPage(page, bytes.data()) && IsBlank(bytes.data(), bytes.size());
}

// Only a regular file is opened: opening a named pipe would hold the viewer's thread
// until some writer came, and a folder or a device holds no dump.
std::ifstream OpenRegularFile(const std::string& name)
{
    const std::filesystem::path path = PathFromUtf8(name);
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(path, ignored))
        throw DumpInputError("Cannot open file " + name + ". " + WhyNoRegularFile(path));
    return OpenDumpStream(name);
}

}  // namespace

DumpPageReader::DumpPageReader(const std::string& name) : name_(name), file_(OpenRegularFile(name))
{
    std::error_code error;
    // The size comes from the filesystem, and Pages and ReadAt are bounded by it.
    size_ = std::filesystem::file_size(PathFromUtf8(name), error);
    if (error)
        throw DumpInputError("Cannot open file " + name);
}

std::uint64_t DumpPageReader::Pages() const
{
    return (size_ + PageSize - 1) / PageSize;
}

std::size_t DumpPageReader::ReadAt(std::uint64_t offset, std::uint8_t* bytes, std::size_t length)
{
    if (offset >= size_)
        return 0;
    length = static_cast<std::size_t>(std::min<std::uint64_t>(length, size_ - offset));
    // Clears eof or fail left by an earlier read that reached the end. Otherwise the seek and read
    // would do nothing.
    file_.clear();
    file_.seekg(static_cast<std::streamoff>(offset));
    file_.read(reinterpret_cast<char*>(bytes), static_cast<std::streamsize>(length));
    // gcount can be less than length if the file holds fewer bytes now than it did when size_ was
    // taken.
    return static_cast<std::size_t>(file_.gcount());
}

bool DumpPageReader::ReadPage(std::uint64_t page, std::uint8_t* bytes)
{
    if (page >= Pages())
        return false;
    const std::size_t got = ReadAt(page * PageSize, bytes, PageSize);
    // Fills the part missing from a cut-short last page with 0xFF, so it reads as erased bytes.
    std::memset(bytes + got, 0xFF, PageSize - got);
    return true;
}

std::uint32_t LinesPerPage(std::uint32_t rowBytes)
{
    // One line for the heading, whole data rows and the rounded-up spare rows.
    return 1 + PageDataBytes / rowBytes + SpareRows(rowBytes);
}

std::vector<ViewLine> LayOutLines(DumpPageReader& reader, std::uint64_t firstPage, std::uint32_t lineInPage,
                                  std::size_t count, std::uint32_t rowBytes)
{
    std::vector<ViewLine> lines;
    std::vector<std::uint8_t> bytes(PageSize);
    const std::uint32_t dataRows = PageDataBytes / rowBytes;
    // Stops once `count` lines are made or ReadPage finds no more pages.
    for (std::uint64_t page = firstPage; lines.size() < count && reader.ReadPage(page, bytes.data()); ++page) {
        if (IsBlank(bytes.data(), bytes.size())) {
            // A blank page gives one BlankRun line covering its run, and the loop resumes after
            // the run's last page.
            const std::uint64_t last = BlankRunEnd(reader, page);
            lines.push_back({ViewLine::Kind::BlankRun, page, last, 0});
            page = last;
        } else {
            // lineInPage applies only to a non-blank firstPage. Later pages start at their
            // heading.
            for (std::uint32_t line = page == firstPage ? lineInPage : 0;
                 line < LinesPerPage(rowBytes) && lines.size() < count; ++line) {
                if (line == 0)
                    lines.push_back({ViewLine::Kind::PageHeading, page, page, 0});
                else if (line <= dataRows)
                    lines.push_back({ViewLine::Kind::DataRow, page, page, (line - 1) * rowBytes});
                else
                    lines.push_back({ViewLine::Kind::SpareRow, page, page, PageDataBytes + (line - 1 - dataRows) * rowBytes});
            }
        }
    }
    return lines;
}

ViewPosition MoveLines(DumpPageReader& reader, ViewPosition from, std::int64_t lines, std::uint32_t rowBytes)
{
    const std::uint64_t pages = reader.Pages();
    if (pages == 0)
        return {};
    // A page past the end is clamped to the last one. A position inside a blank page snaps to the
    // start of its run, since the run is one line.
    ViewPosition at{std::min(from.page, pages - 1), from.line};
    if (PageIsBlank(reader, at.page))
        at = {BlankRunStart(reader, at.page), 0};
    for (; lines > 0; --lines) {
        const bool blank = PageIsBlank(reader, at.page);
        // Moving down from a blank run jumps past its last page.
        const std::uint64_t next = blank ? BlankRunEnd(reader, at.page) + 1 : at.page + 1;
        if (!blank && at.line + 1 < LinesPerPage(rowBytes))
            ++at.line;
        else if (next < pages)
            at = {next, 0};
        else
            break;
    }
    for (; lines < 0; ++lines) {
        if (at.line > 0) {
            --at.line;
        } else if (at.page > 0) {
            const std::uint64_t previous = at.page - 1;
            // Moving up into a blank page lands on its run's start. Moving into a non-blank page
            // lands on that page's last line.
            at = PageIsBlank(reader, previous) ? ViewPosition{BlankRunStart(reader, previous), 0}
                                               : ViewPosition{previous, LinesPerPage(rowBytes) - 1};
        } else {
            break;
        }
    }
    return at;
}

std::string PageHeading(std::uint64_t page)
{
    char offset[32];
    // At least eight uppercase hex digits of the page's file offset, wider when the offset needs
    // more.
    std::snprintf(offset, sizeof offset, "0x%08" PRIX64, page * PageSize);
    return "sector " + std::to_string(page / PagesPerSector) + ", page " + std::to_string(page % PagesPerSector) +
           ", offset " + offset;
}

std::string BlankRunText(std::uint64_t first, std::uint64_t last)
{
    if (first == last)
        return "page " + std::to_string(first) + " blank";
    return "pages " + std::to_string(first) + " to " + std::to_string(last) + " blank";
}

std::optional<std::vector<std::uint8_t>> ParseHexBytes(const std::string& text)
{
    std::string digits;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (c == ' ' || c == ':' || c == ',')
            continue;
        // An 'x' is taken as a "0x" prefix only when the preceding '0' would begin a new byte. For
        // example, "DE 0xAD" gives digits "DE0", the '0' is dropped, and "AD" follows. Any other
        // 'x' is rejected.
        if ((c == 'x' || c == 'X') && !digits.empty() && digits.back() == '0' && digits.size() % 2 == 1) {
            digits.pop_back();  // a "0x" prefix
            continue;
        }
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
        digits += c;
    }
    // An empty list and an odd digit count, such as "ABC", both give no result.
    if (digits.empty() || digits.size() % 2 != 0)
        return std::nullopt;
    std::vector<std::uint8_t> bytes;
    for (std::size_t at = 0; at < digits.size(); at += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(at, 2), nullptr, 16)));
    return bytes;
}

bool InMatch(SearchArea area, std::uint64_t match, std::size_t length, std::uint64_t offset)
{
    const AreaMap map = AreaMap::Of(area);
    const std::uint64_t inPage = offset % PageSize;
    // A byte outside the area's part of its page is never part of a match.
    if (inPage < map.start || inPage >= map.start + map.length)
        return false;
    // Compares logical area positions, so a match that continues into the next page still covers
    // its bytes there.
    const std::uint64_t first = map.Before(match);
    const std::uint64_t at = map.Before(offset);
    return at >= first && at < first + length;
}

SearchOutcome SearchDump(DumpPageReader& reader, const std::vector<std::uint8_t>& pattern, SearchArea area,
                         std::uint64_t from, bool forward, const SearchProgress& progress)
{
    SearchOutcome outcome;
    const AreaMap map = AreaMap::Of(area);
    // Before the size counts only the bytes the file has, so a cut-short last page adds no
    // padding.
    const std::uint64_t total = map.Before(reader.Size());
    if (pattern.empty() || pattern.size() > total)
        return outcome;
    // Each chunk reads pattern.size() - 1 bytes past its end, so a match that straddles two chunks
    // is still seen whole.
    const std::uint64_t overlap = pattern.size() - 1;
    const std::uint64_t chunk = kSearchChunkPages * map.length;
    const std::boyer_moore_horspool_searcher searcher(pattern.begin(), pattern.end());
    // Starts of matches lie in [low, high); each step looks at one chunk of starts.
    const std::uint64_t start = std::min(map.Before(from), total);
    std::uint64_t low = forward ? start : 0;
    std::uint64_t high = forward ? total : start;
    const std::uint64_t span = high - low;
    while (low < high) {
        // Backward search takes chunks from the high end down, and the first chunk may be shorter.
        const std::uint64_t first = forward ? low : (high - low > chunk ? high - chunk : low);
        const std::uint64_t last = forward ? std::min(high, low + chunk) : high;
        const std::vector<std::uint8_t> bytes = ReadArea(reader, map, first, std::min(total, last + overlap));
        if (forward) {
            const auto found = std::search(bytes.begin(), bytes.end(), searcher);
            // A match that starts in the overlap belongs to the next chunk. Skipping it here keeps
            // the first match found the earliest one.
            if (found != bytes.end() && std::uint64_t(found - bytes.begin()) < last - first) {
                outcome.hit = SearchHit{map.FileOffset(first + std::uint64_t(found - bytes.begin()))};
                return outcome;
            }
            low = last;
        } else {
            // The bytes end at most overlap past high, so any match found starts before high.
            // find_end returns the last one.
            const auto found = std::find_end(bytes.begin(), bytes.end(), pattern.begin(), pattern.end());
            if (found != bytes.end()) {
                outcome.hit = SearchHit{map.FileOffset(first + std::uint64_t(found - bytes.begin()))};
                return outcome;
            }
            high = first;
        }
        // Progress is the number of match starts covered so far. A stop request after the final
        // chunk is ignored, since the search has already finished.
        if (progress && !progress(span - (high - low), span) && low < high) {
            outcome.stopped = true;
            return outcome;
        }
    }
    return outcome;
}

}  // namespace kest
