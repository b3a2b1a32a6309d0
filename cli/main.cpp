// marrowfen-cli: the programmer's flash operations from the command line.
#include <iostream>

#include "cli/Cli.h"
#include "cli/StopSignal.h"
#include "cli/Terminal.h"

namespace {

int Run(int argc, char** argv)
{
    kest::cli::InstallStopHandlers();
    const int code = kest::cli::RunCli(argc, argv, std::cout, std::cerr, kest::cli::StandardErrorIsTerminal());
    kest::cli::EndByStopSignal(code);
    return code;
}

}  // namespace

#ifdef _WIN32
#include <string>
#include <vector>

// Windows hands main() its arguments in the local code page, which cannot hold every
// file name; wmain() has them as the system keeps them, and they go on as UTF-8, the
// text every name travels in through the program.
int wmain(int argc, wchar_t** wideArgv)
{
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i)
        arguments.push_back(kest::cli::Utf8FromWide(wideArgv[i]));
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    return Run(argc, argv.data());
}
#else
int main(int argc, char** argv)
{
    return Run(argc, argv);
}
#endif
