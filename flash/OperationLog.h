// The operation log: every run of a long flash operation appends one block to
// KestruneLog.txt in the working folder, and nothing ever shortens the file.
#pragma once

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/LogFile.h"

namespace kest {

// Date "MM/DD/YY" and time "HH:MM:SS" of one moment, as the log shows it.
struct LogStamp {
    std::string date;
    std::string time;
};

LogStamp StampOf(const std::tm& moment);
// The local clock, now.
LogStamp LocalStamp();
// Where a run takes its stamps from; tests put a clock of their own here.
using Clock = std::function<LogStamp()>;

inline constexpr const char* kProgramTag = "Tolvarn 1.41";

// One writer per operation run. Every line break reaches the file as CR LF and each
// line is flushed as soon as it ends. A log that cannot be opened or written never
// stops an operation: from the first failure on, the rest of the run is dropped.
class OperationLog {
public:
    explicit OperationLog(std::filesystem::path path = kLogFileName);
    ~OperationLog();
    OperationLog(const OperationLog&) = delete;
    OperationLog& operator=(const OperationLog&) = delete;

    void Open();
    void WriteLine(std::string_view text);
    void WriteHeader(std::string_view openingTitle, const LogStamp& start);
    // Each flag says whether its option line is written.
    void WriteOptions(bool writeVerify, bool skipBadBlocks);
    void WriteTrailer(std::string_view closingTitle, const LogStamp& end);
    void Close();

    // Whether this run's block could not be opened or lost a line; stays so after Close.
    bool Failed() const { return failed_; }

private:
    void WriteText(std::string_view text);

    std::filesystem::path path_;
    std::FILE* file_ = nullptr;
    bool failed_ = false;
};

}  // namespace kest
