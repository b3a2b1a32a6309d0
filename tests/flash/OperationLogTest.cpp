/*
 * Tests the operation log file and its stamps. A block is written with every line end as CR LF,
 * and each line is in the file as soon as it is written. Runs append after earlier content. A log
 * that cannot be opened or written drops its lines without throwing. Dates and times come as
 * two-digit fields. Each fixture test reads the file back through its own fresh SimFolder.
 */
#include <gtest/gtest.h>

#include <cctype>

#include "FileSizeLimit.h"
#include "FlashFixture.h"
#include "SimFolder.h"
#include "flash/OperationLog.h"

namespace kest::test {
namespace {

class OperationLogFile : public testing::Test {
protected:
    SimFolder folder;
    std::string Log() const { return folder.Log(); }
};

const std::string kRule(72, '-');

// "ab?cd?ef" with two digits in each field; answers the three numbers, or none.
std::vector<int> TwoDigitFields(const std::string& text, char separator)
{
    // For example, "05/14/24" with '/' gives {5, 14, 24}, while "5/14/24" or a wrong separator
    // gives an empty list.
    if (text.size() != 8 || text[2] != separator || text[5] != separator)
        return {};
    std::vector<int> fields;
    for (std::size_t at : {0, 3, 6}) {
        // The cast is needed because std::isdigit on a negative char is undefined.
        if (!std::isdigit(static_cast<unsigned char>(text[at])) || !std::isdigit(static_cast<unsigned char>(text[at + 1])))
            return {};
        fields.push_back((text[at] - '0') * 10 + (text[at + 1] - '0'));
    }
    return fields;
}

TEST_F(OperationLogFile, ABlockWithEveryLineEndAsCrLf)
{
    {
        OperationLog log;
        log.Open();
        log.WriteHeader("START ERASE SECTORS PROCESS: ", {"05/14/24", "13:02:11"});
        log.WriteLine("\n> Erase cycle #3/4, two\nlines");
        // Going by the expected text, each flag writes its line only when true, so these three
        // calls give one line each for the first two and none for the third.
        log.WriteOptions(true, false);
        log.WriteOptions(false, true);
        log.WriteOptions(false, false);
        log.WriteTrailer("END ERASE SECTORS PROCESS: ", {"05/15/24", "00:00:01"});
    }
    EXPECT_EQ(Log(), "\r\n" + kRule + "\r\nSTART ERASE SECTORS PROCESS: 05/14/24 (13:02:11) - Tolvarn 1.41\r\n" + kRule +
                         "\r\n\r\n> Erase cycle #3/4, two\r\nlines\r\n"
                         "\r\n> Write Verify: SELECTED\r\n\r\n> Skip Bad Blocks: SELECTED\r\n"
                         "\r\n" + kRule + "\r\nEND ERASE SECTORS PROCESS: 05/15/24 (00:00:01)\r\n" + kRule + "\r\n");
}

TEST_F(OperationLogFile, EachLineIsInTheFileAsSoonAsItEnds)
{
    OperationLog log;
    log.Open();
    log.WriteLine("\n> first");
    EXPECT_EQ(Log(), "\r\n> first\r\n");
    log.WriteLine("second");
    EXPECT_EQ(Log(), "\r\n> first\r\nsecond\r\n");
}

TEST_F(OperationLogFile, RunsAppendAndNeverShorten)
{
    // Seeds the default log file, so both runs must append after it.
    WriteFile(folder.Path() / "KestruneLog.txt", "earlier\r\n");
    for (const char* text : {"one", "two"}) {
        OperationLog log;
        log.Open();
        log.WriteLine(text);
    }
    EXPECT_EQ(Log(), "earlier\r\none\r\ntwo\r\n");
}

TEST_F(OperationLogFile, ALogThatCannotBeOpenedIsSilentlyDropped)
{
    // A directory at the log path makes the open fail; the writes and Close that follow pass only
    // by throwing nothing.
    std::filesystem::create_directory(folder.Path() / "KestruneLog.txt");
    OperationLog log;
    log.Open();
    EXPECT_TRUE(log.Failed());
    log.WriteHeader("START DUMP READING PROCESS: ", {"01/01/25", "00:00:00"});
    log.WriteLine("dropped");
    log.Close();
}

#ifndef _WIN32  // a full device and a file size limit
TEST_F(OperationLogFile, AFailedWriteDropsTheRestOfTheRun)
{
    // /dev/full opens but fails every write, so the first line already fails.
    OperationLog log("/dev/full");
    log.Open();
    log.WriteLine("cannot land");
    EXPECT_TRUE(log.Failed());
    log.WriteLine("dropped too");
    EXPECT_TRUE(log.Failed());
}

// A write that fails for a moment (the disk was full, then had room again) must not
// leave a block with a hole in it: nothing after the failure reaches the file.
TEST_F(OperationLogFile, NoLineLandsAfterAFailedWrite)
{
    OperationLog log;
    log.Open();
    log.WriteLine("first");
    {
        FileSizeLimit limit(10);
        log.WriteLine("a line that does not fit");
    }
    EXPECT_TRUE(log.Failed());
    log.WriteLine("after the failure");
    log.Close();
    EXPECT_TRUE(log.Failed());
    // rfind from position 0 is a prefix check: the file still starts with the line written before
    // the failure.
    EXPECT_EQ(Log().rfind("first\r\n", 0), 0u) << Log();
    EXPECT_EQ(Log().find("after the failure"), std::string::npos) << Log();
}
#endif

TEST(LogStamp, TwoDigitFieldsFromTheLocalClock)
{
    std::tm moment{};
    moment.tm_year = 2024 - 1900;
    // tm_mon counts from 0 and tm_year from 1900, so this is May 2024, written "05/04/24".
    moment.tm_mon = 4;
    moment.tm_mday = 4;
    moment.tm_hour = 3;
    moment.tm_min = 2;
    moment.tm_sec = 1;
    LogStamp stamp = StampOf(moment);
    EXPECT_EQ(stamp.date, "05/04/24");
    EXPECT_EQ(stamp.time, "03:02:01");

    moment.tm_year = 2000 - 1900;
    moment.tm_mon = 11;
    moment.tm_mday = 31;
    moment.tm_hour = 23;
    moment.tm_min = 59;
    moment.tm_sec = 59;
    stamp = StampOf(moment);
    EXPECT_EQ(stamp.date, "12/31/00");
    EXPECT_EQ(stamp.time, "23:59:59");

    // The real clock's value is unknown here, so only the shape and ranges are checked; seconds up
    // to 60 allow for a leap second.
    LogStamp now = LocalStamp();
    std::vector<int> date = TwoDigitFields(now.date, '/');
    ASSERT_EQ(date.size(), 3u) << now.date;
    EXPECT_TRUE(date[0] >= 1 && date[0] <= 12 && date[1] >= 1 && date[1] <= 31) << now.date;
    std::vector<int> time = TwoDigitFields(now.time, ':');
    ASSERT_EQ(time.size(), 3u) << now.time;
    EXPECT_TRUE(time[0] <= 23 && time[1] <= 59 && time[2] <= 60) << now.time;
}

}  // namespace
}  // namespace kest::test
