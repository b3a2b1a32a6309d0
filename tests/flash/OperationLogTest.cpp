#include <gtest/gtest.h>

#include <regex>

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

TEST_F(OperationLogFile, ABlockWithEveryLineEndAsCrLf)
{
    {
        OperationLog log;
        log.Open();
        log.WriteHeader("START ERASE SECTORS PROCESS: ", {"05/14/24", "13:02:11"});
        log.WriteLine("\n> Erase cycle #3/4, two\nlines");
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
    std::filesystem::create_directory(folder.Path() / "KestruneLog.txt");
    OperationLog log;
    log.Open();
    EXPECT_TRUE(log.Failed());
    log.WriteHeader("START DUMP READING PROCESS: ", {"01/01/25", "00:00:00"});
    log.WriteLine("dropped");
    log.Close();
}

TEST_F(OperationLogFile, AFailedWriteDropsTheRestOfTheRun)
{
    OperationLog log("/dev/full");
    log.Open();
    log.WriteLine("cannot land");
    EXPECT_TRUE(log.Failed());
    log.WriteLine("dropped too");
    EXPECT_TRUE(log.Failed());
}

TEST(LogStamp, TwoDigitFieldsFromTheLocalClock)
{
    std::tm moment{};
    moment.tm_year = 2024 - 1900;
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

    LogStamp now = LocalStamp();
    EXPECT_TRUE(std::regex_match(now.date, std::regex(R"((0[1-9]|1[0-2])/(0[1-9]|[12]\d|3[01])/\d\d)"))) << now.date;
    EXPECT_TRUE(std::regex_match(now.time, std::regex(R"(([01]\d|2[0-3]):[0-5]\d:[0-6]\d)"))) << now.time;
}

}  // namespace
}  // namespace kest::test
