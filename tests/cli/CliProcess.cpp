#include "CliProcess.h"

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <cstdlib>
#include <filesystem>

#include "SimFolder.h"

namespace kest::test {

namespace {

std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

#ifdef _WIN32
constexpr const char* kNullDevice = "NUL";
int ExitCodeOf(int status)
{
    return status;
}
#else
constexpr const char* kNullDevice = "/dev/null";
int ExitCodeOf(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif

}  // namespace

CliRun RunCli(const std::vector<std::string>& args)
{
    std::string command = Quoted(MARROWFEN_CLI);
    for (const std::string& arg : args)
        command += " " + Quoted(arg);
    command += " <" + Quoted(kNullDevice) + " >cli.out 2>cli.err";
    CliRun run;
    run.code = ExitCodeOf(std::system(command.c_str()));
    run.out = ReadFile("cli.out");
    run.err = ReadFile("cli.err");
    std::filesystem::remove("cli.out");
    std::filesystem::remove("cli.err");
    return run;
}

}  // namespace kest::test
