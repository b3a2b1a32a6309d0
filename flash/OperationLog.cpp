/*
 * Writes the operation log: each run opens the file for appending, writes a header, its lines and
 * a trailer framed by a 72-dash rule, then closes it. Every write passes through WriteText, which
 * drops everything once failed_ is set. A failed open or a short write therefore ends logging for
 * that run without stopping it.
 */
#include "flash/OperationLog.h"

#include <array>

namespace kest {

namespace {

const std::string kRule(72, '-');

std::string Format(const std::tm& moment, const char* pattern)
{
    // Sixteen bytes hold the eight-character date and time patterns; strftime returns 0 when the
    // text does not fit, which gives an empty string.
    std::array<char, 16> text{};
    std::size_t length = std::strftime(text.data(), text.size(), pattern, &moment);
    return std::string(text.data(), length);
}

}  // namespace

LogStamp StampOf(const std::tm& moment)
{
    return {Format(moment, "%m/%d/%y"), Format(moment, "%H:%M:%S")};
}

LogStamp LocalStamp()
{
    std::time_t now = std::time(nullptr);
    // The window's runs take their stamps on a worker thread while the window's thread
    // may convert times of its own: no shared result, and no rereading of the time zone.
    std::tm local{};
#if defined(_WIN32)
    const bool converted = localtime_s(&local, &now) == 0;
#else
    const bool converted = localtime_r(&now, &local) != nullptr;
#endif
    // A failed conversion gives a stamp of zeros rather than empty fields.
    return converted ? StampOf(local) : LogStamp{"00/00/00", "00:00:00"};
}

OperationLog::OperationLog(std::filesystem::path path) : path_(std::move(path)) {}

OperationLog::~OperationLog()
{
    Close();
}

void OperationLog::Open()
{
    // Closing first keeps a reopened log from leaving the earlier file open; failed_ is reset so
    // each run starts without an earlier failure.
    Close();
    failed_ = false;
    // Binary, so that the line ends written are exactly the CR LF pairs made below.
    file_ = std::fopen(path_.string().c_str(), "ab");
    failed_ = file_ == nullptr;
}

void OperationLog::WriteText(std::string_view text)
{
    if (failed_ || file_ == nullptr)
        return;
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), file_) != text.size())
        failed_ = true;
}

void OperationLog::WriteLine(std::string_view text)
{
    std::size_t start = 0;
    // Each embedded line feed ends a line: "\n> x" writes an empty line, then "> x", each followed
    // by CR LF.
    for (std::size_t lineFeed = text.find('\n'); lineFeed != std::string_view::npos;
         lineFeed = text.find('\n', start)) {
        WriteText(text.substr(start, lineFeed - start));
        WriteText("\r\n");
        start = lineFeed + 1;
    }
    WriteText(text.substr(start));
    WriteText("\r\n");
    // Flushing after every line keeps what was written if the program ends during a run.
    if (!failed_ && file_ != nullptr && std::fflush(file_) != 0)
        failed_ = true;
}

void OperationLog::WriteHeader(std::string_view openingTitle, const LogStamp& start)
{
    WriteLine("\n" + kRule);
    WriteLine(std::string(openingTitle) + start.date + " (" + start.time + ") - " + kProgramTag);
    WriteLine(kRule);
}

void OperationLog::WriteOptions(bool writeVerify, bool skipBadBlocks)
{
    if (writeVerify)
        WriteLine("\n> Write Verify: SELECTED");
    if (skipBadBlocks)
        WriteLine("\n> Skip Bad Blocks: SELECTED");
}

void OperationLog::WriteTrailer(std::string_view closingTitle, const LogStamp& end)
{
    WriteLine("\n" + kRule);
    WriteLine(std::string(closingTitle) + end.date + " (" + end.time + ")");
    WriteLine(kRule);
}

void OperationLog::Close()
{
    if (file_ != nullptr) {
        // A failing fclose also marks the run as failed.
        if (std::fclose(file_) != 0)
            failed_ = true;
        file_ = nullptr;
    }
}

}  // namespace kest
