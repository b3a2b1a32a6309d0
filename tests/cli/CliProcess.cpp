#include "CliProcess.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "CliProgram.h"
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

// When cmd.exe itself cannot be started, _wsystem gives -1 with errno set and the command
// never ran; under Wine this has happened once in a few thousand runs, with nothing
// printed. Only that is tried again, never a command that ran and failed, so a run's
// effects on the chip happen once.
int SystemOnWindows(const std::wstring& command)
{
    constexpr int kTries = 3;
    int status = -1;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        errno = 0;
        status = _wsystem(command.c_str());
        if (status != -1 || errno == 0)
            break;
    }
    return status;
}
#else
constexpr const char* kNullDevice = "/dev/null";
int ExitCodeOf(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif

// Text written to the standard streams ends its lines as the platform does: CR LF on
// Windows. The tests compare lines, so they see line feeds alone everywhere.
std::string WithLineFeeds(std::string text)
{
#ifdef _WIN32
    std::string::size_type at = 0;
    while ((at = text.find("\r\n", at)) != std::string::npos)
        text.erase(at, 1);
#endif
    return text;
}

}  // namespace

CliRun RunCli(const std::vector<std::string>& args)
{
    std::string command = Quoted(CliProgramPath());
    for (const std::string& arg : args)
        command += " " + Quoted(arg);
    command += " <" + Quoted(kNullDevice) + " >cli.out 2>cli.err";
    CliRun run;
#ifdef _WIN32
    // cmd.exe drops the first and the last quote of a line that starts with one. The
    // line goes as UTF-16: a narrow one would be read in the local code page.
    command = Quoted(command);
    std::wstring wide(command.size() + 1, L'\0');
    const int length = MultiByteToWideChar(CP_UTF8, 0, command.data(), static_cast<int>(command.size()), wide.data(),
                                           static_cast<int>(wide.size()));
    wide.resize(static_cast<std::size_t>(length));
    run.code = ExitCodeOf(SystemOnWindows(wide));
#else
    run.code = ExitCodeOf(std::system(command.c_str()));
#endif
    run.out = WithLineFeeds(ReadFile("cli.out"));
    run.err = WithLineFeeds(ReadFile("cli.err"));
    std::filesystem::remove("cli.out");
    std::filesystem::remove("cli.err");
    return run;
}

}  // namespace kest::test
