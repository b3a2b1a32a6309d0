// marrowfen-cli: the programmer's flash operations from the command line.
#include <iostream>

#include "cli/Cli.h"
#include "cli/StopSignal.h"
#include "cli/Terminal.h"

int main(int argc, char** argv)
{
    kest::cli::InstallStopHandlers();
    const int code = kest::cli::RunCli(argc, argv, std::cout, std::cerr, kest::cli::StandardErrorIsTerminal());
    kest::cli::EndByStopSignal();
    return code;
}
