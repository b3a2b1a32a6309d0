// A crash must fail the test run. Left to itself, a crashing program on Windows may
// reach a debugger or an error dialog, and under Wine can even end with exit code 0.
// This guard ends the process at once with the exception's code as its exit code.
#include <windows.h>

namespace {

LONG WINAPI EndWithExceptionCode(EXCEPTION_POINTERS* exception)
{
    UINT code = exception && exception->ExceptionRecord ? exception->ExceptionRecord->ExceptionCode : 1u;
    TerminateProcess(GetCurrentProcess(), code != 0 ? code : 1u);
    return EXCEPTION_EXECUTE_HANDLER;
}

bool InstallGuard()
{
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(EndWithExceptionCode);
    return true;
}

// Installed before main() runs, in every test program that links the test support.
[[maybe_unused]] const bool installed = InstallGuard();

}  // namespace
