// File names beyond ASCII reach the files they name. On Windows a program's narrow
// arguments arrive in the local code page, which holds few of them: these run there
// under Wine as well.
#include <gtest/gtest.h>

#include <filesystem>

#include "CliFolder.h"
#include "driver/Utf8Path.h"

namespace kest::test {
namespace {

namespace fs = std::filesystem;

TEST(NonAsciiNames, ReadWriteAndVerifyTheFilesTheyName)
{
    // Latin-1 (in the local code page of a Western Windows), Cyrillic and Japanese (in none).
    for (const std::string name : {"d\xC3\xBCmp.bin", "\xD0\xB4\xD0\xB0\xD0\xBC\xD0\xBF.bin",
                                   "\xE3\x83\x80\xE3\x83\xB3\xE3\x83\x97.bin"}) {
        SCOPED_TRACE(name);
        SimFolder folder(kSmallChips);
        CliRun read = RunCli({"read", "--flash", "1", "--sectors", "2", name});
        EXPECT_EQ(read.code, 0) << read.err;
        std::error_code error;
        EXPECT_EQ(fs::file_size(PathFromUtf8(name), error), 2u * kSector) << error.message();

        CliRun verify = RunCli({"verify", "--flash", "1", "--sectors", "2", name});
        EXPECT_EQ(verify.code, 0) << verify.err;

        CliRun write = RunCli({"write", "--flash", "0", "--first", "0", "--sectors", "2", name});
        EXPECT_EQ(write.code, 0) << write.err;
        CliRun back = RunCli({"verify", "--flash", "0", "--first", "0", "--sectors", "2", name});
        EXPECT_EQ(back.code, 0) << back.err;
    }
}

}  // namespace
}  // namespace kest::test
