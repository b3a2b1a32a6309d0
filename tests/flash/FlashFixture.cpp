/*
 * Builds the expected log text and journal lines the flash tests compare against, and a fixture
 * that connects the loaded driver to a simulator folder. Start must run before Run, Calls or
 * ChipSectors: it creates the folder, opens the handles and then marks the journal, so Calls and
 * CallNames return only lines added after that mark. Block and Unfinished share one header, and
 * each passes its whole text through Crlf once. FakeHost's progress methods only count calls and
 * clamp the position.
 */
#include "FlashFixture.h"

#include <algorithm>

namespace kest::test {

void FakeHost::SetProgressRange(int newMaximum)
{
    // A range of zero or less still gives one step: SetProgressRange(0) leaves maximum 1, and
    // position restarts at 0.
    maximum = std::max(newMaximum, 1);
    position = 0;
}

void FakeHost::StepProgress()
{
    ++steps;
    // steps counts every call, and StopRequested compares against it, while position stops at
    // maximum: with maximum 4, six calls leave steps 6 and position 4.
    position = std::min(position + 1, maximum);
}

void FakeHost::ProcessEvents()
{
    ++processEventsCalls;
    if (onProcessEvents)
        onProcessEvents(*this, processEventsCalls);
}

std::string Crlf(const std::string& text)
{
    std::string result;
    for (char c : text) {
        // There is no check for an existing \r, so "a\r\n" becomes "a\r\r\n".
        if (c == '\n')
            result += '\r';
        result += c;
    }
    return result;
}

namespace {

const std::string kRule(72, '-');

std::string Header(const std::string& startTitle)
{
    return "\n" + kRule + "\n" + startTitle + kStartStamp.date + " (" + kStartStamp.time + ") - Tolvarn 1.41\n" +
           kRule + "\n";
}

}  // namespace

std::string Block(const std::string& startTitle, const std::string& body, const std::string& endTitle)
{
    // The trailer, unlike the header, has no version suffix and always uses kEndStamp.
    return Crlf(Header(startTitle) + body + "\n" + kRule + "\n" + endTitle + kEndStamp.date + " (" +
                kEndStamp.time + ")\n" + kRule + "\n");
}

std::string Unfinished(const std::string& startTitle, const std::string& body)
{
    return Crlf(Header(startTitle) + body);
}

std::string Call(const char* name, std::initializer_list<std::uint64_t> args, std::int64_t result)
{
    std::string line = std::string(name) + "(";
    bool first = true;
    for (std::uint64_t arg : args) {
        if (!first)
            line += ", ";
        first = false;
        line += std::to_string(arg);
    }
    return line + ") -> " + std::to_string(result);
}

std::string PatternSectors(std::uint32_t first, std::uint32_t count, std::initializer_list<std::uint32_t> bad)
{
    std::string content(std::size_t{count} * kSector, '\0');
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t sector = first + i;
        char* start = content.data() + std::size_t{i} * kSector;
        for (std::uint32_t at = 0; at < kSector; ++at)
            start[at] = static_cast<char>((at * 7 + sector * 13 + at / 251) & 0xFF);
        bool isBad = std::find(bad.begin(), bad.end(), sector) != bad.end();
        // Set after the pattern because the pattern alone may leave any value at that offset, 0
        // included.
        start[BadBlockByteOffset] = isBad ? '\x00' : '\xFF';
    }
    return content;
}

void FlashFixture::Start(const std::string& settings)
{
    stampsTaken = 0;  // a test may start again for the next case of its table
    folder = std::make_unique<SimFolder>(settings);
    library.Load(DriverPath());
    const DriverEntryPoints& entry = library.Entry();
    usb = entry.KestUsbOpen();
    dev = entry.KestDevCreate();
    // ASSERT_NE in a void helper returns only from Start; the test body goes on.
    ASSERT_NE(usb, 0u);
    ASSERT_NE(dev, 0u);
    entry.KestUsbSelectFlash(usb, 0);
    std::uint16_t id = 0;
    ASSERT_NE(entry.KestDevGetFlashID(dev, usb, &id), 0);
    flash = entry.KestDevCreateFlash(dev, usb, id);
    ASSERT_NE(flash, 0u);
    MarkCalls();
}

void FlashFixture::MarkCalls()
{
    setupCalls_ = folder->Journal().size();
}

void FlashFixture::TearDown()
{
    // Guarded so that a TearDown called inside a test's loop and again by the framework does not
    // unload twice.
    if (library.IsLoaded())
        library.Unload();
    folder.reset();
}

FlashRun FlashFixture::Run()
{
    return FlashRun{FlashAccess{library.Entry(), flash}, host, [this] {
                        // stampsTaken survives between runs, so with the two default stamps a
                        // second run in the same test starts again from kStartStamp.
                        LogStamp stamp = stamps[stampsTaken % stamps.size()];
                        ++stampsTaken;
                        return stamp;
                    }};
}

std::vector<std::string> FlashFixture::Calls() const
{
    std::vector<std::string> journal = folder->Journal();
    return {journal.begin() + static_cast<std::ptrdiff_t>(std::min(setupCalls_, journal.size())), journal.end()};
}

std::vector<std::string> FlashFixture::CallNames() const
{
    std::vector<std::string> names;
    for (const std::string& line : Calls())
        names.push_back(line.substr(0, line.find('(')));
    return names;
}

std::string FlashFixture::ChipSectors(std::uint32_t first, std::uint32_t count) const
{
    std::string content(std::size_t{count} * kSector, '\0');
    const DriverEntryPoints& entry = library.Entry();
    for (std::uint32_t i = 0; i < count; ++i) {
        auto* target = reinterpret_cast<std::uint8_t*>(content.data()) + std::size_t{i} * kSector;
        // These reads land in the journal too, so Calls() taken afterwards includes them; a failed
        // read leaves zeros in that sector.
        if (entry.KestFlashRead(flash, SectorAddress(first + i), target, kSector) == 0)
            ADD_FAILURE() << "cannot read chip sector " << first + i;
    }
    return content;
}

}  // namespace kest::test
