// Ctrl-C during a dump read: the run ends at a sector boundary as the window's Stop ends
// it, the session is closed, and the exit code says it was stopped. POSIX only: the test
// sends the signal itself and paces the run through the simulator's call journal.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "CliFolder.h"
#include "CliProgram.h"

namespace kest::test {
namespace {

#ifndef _WIN32

// The journal is a pipe of one page that this test drains line by line, so the
// process can never run more than a page of calls ahead of what the test has seen.
class PacedJournal {
public:
    explicit PacedJournal(const std::string& name)
    {
        EXPECT_EQ(mkfifo(name.c_str(), 0600), 0);
        read_ = open(name.c_str(), O_RDONLY | O_NONBLOCK);
        // Our own writer keeps the pipe from reading as ended before the process opens it.
        write_ = open(name.c_str(), O_WRONLY);
#ifdef F_SETPIPE_SZ
        fcntl(read_, F_SETPIPE_SZ, 4096);
#endif
    }
    ~PacedJournal()
    {
        close(read_);
        close(write_);
    }

    // Reads what is there, waiting up to a tenth of a second; answers whole lines.
    std::vector<std::string> Lines()
    {
        pollfd wait{read_, POLLIN, 0};
        poll(&wait, 1, 100);
        char chunk[256];
        ssize_t got = read(read_, chunk, sizeof chunk);
        if (got > 0)
            pending_.append(chunk, static_cast<std::size_t>(got));
        std::vector<std::string> lines;
        for (std::size_t end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n')) {
            lines.push_back(pending_.substr(0, end));
            pending_.erase(0, end + 1);
        }
        return lines;
    }

private:
    int read_ = -1;
    int write_ = -1;
    std::string pending_;
};

// Runs the program given with its arguments in a process group of its own, as a shell
// runs a job: a signal to the group reaches whatever runs in it.
pid_t StartProgram(const std::vector<std::string>& argv)
{
    pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        int out = open("cli.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open("cli.err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        std::vector<char*> pointers;
        for (const std::string& arg : argv)
            pointers.push_back(const_cast<char*>(arg.c_str()));
        pointers.push_back(nullptr);
        execv(pointers[0], pointers.data());
        _exit(127);
    }
    setpgid(child, child);
    return child;
}

struct StoppedRun {
    int status = -1;
    std::vector<std::string> journal;
};

struct Interrupt {
    int readsBeforeSignal = 5;  // the signal goes out once the journal shows this many sector reads
    int signal = SIGINT;
};

// Sends the signal to the process group once the journal shows enough sector reads,
// then lets the run finish. No deadline of its own: how fast the run goes depends on the
// machine, and a run that never ends is ended by the test runner's time-out.
StoppedRun RunAndInterrupt(const std::vector<std::string>& argv, Interrupt interrupt)
{
    PacedJournal journal("calls.fifo");
    StoppedRun run;
    const pid_t child = StartProgram(argv);
    int reads = 0;
    bool signalled = false;
    for (;;) {
        for (const std::string& line : journal.Lines()) {
            run.journal.push_back(line);
            if (line.rfind("KestFlashRead(", 0) == 0 && ++reads == interrupt.readsBeforeSignal && !signalled) {
                kill(-child, interrupt.signal);
                signalled = true;
            }
        }
        if (waitpid(child, &run.status, WNOHANG) == child) {
            for (const std::string& line : journal.Lines())
                run.journal.push_back(line);
            return run;
        }
    }
}

StoppedRun ReadAndInterrupt(std::vector<std::string> args, Interrupt interrupt = {})
{
    args.insert(args.begin(), CliProgramPath());
    return RunAndInterrupt(args, interrupt);
}

// After wrapping up, the program ends by the signal that stopped it, as a script expects.
void ExpectDeathBy(int status, int signal, const std::string& name)
{
    EXPECT_TRUE(WIFSIGNALED(status)) << name << ": status " << status << ", " << ReadFile("cli.err");
    if (WIFSIGNALED(status)) {
        EXPECT_EQ(WTERMSIG(status), signal) << name;
    }
}

// Ctrl-C, SIGTERM and a lost terminal (SIGHUP) stop a read alike.
TEST(StopSignal, CtrlCEndsAReadAtASectorBoundaryAndClosesTheSession)
{
    struct Case {
        int signal;
        bool json;
    };
    for (const Case& c : {Case{SIGINT, false}, Case{SIGINT, true}, Case{SIGTERM, true}, Case{SIGHUP, false}}) {
        const std::string name = std::string(strsignal(c.signal)) + (c.json ? ", json" : "");
        SimFolder folder(kSmallChips + std::string("chip0.sectors = 1024\njournal = calls.fifo\n"));
        WriteFile("d.bin", "an older dump, to be kept");
        std::vector<std::string> args{"read", "--flash", "0", "d.bin"};
        if (c.json)
            args.push_back("--json");
        StoppedRun run = ReadAndInterrupt(args, {5, c.signal});
        ExpectDeathBy(run.status, c.signal, name);
        const bool json = c.json;
        std::vector<std::string> names;
        for (const std::string& line : run.journal)
            names.push_back(line.substr(0, line.find('(')));
        const auto reads = std::count(names.begin(), names.end(), "KestFlashRead");
        ASSERT_GE(reads, 5);
        ASSERT_LT(reads, 1024);
        const std::string done = std::to_string(reads);

        // The window's message as one line, the stop line closing the log block, the
        // sectors read kept in the partial file and the older dump left as it was.
        const std::string message = "Stopped by the user after " + done + " of 1024 sectors. The " + done +
                                    " whole sector/s read are kept in d.bin.part. The file d.bin has been left as it "
                                    "was.";
        if (json) {
            QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(ReadFile("cli.out"))).object();
            EXPECT_EQ(object["result"].toString().toStdString(), message);
            EXPECT_EQ(object["exit_code"].toInt(), 130);
            EXPECT_TRUE(object["stopped"].toBool(false));
            EXPECT_EQ(object["sectors"].toInt(), reads);
            EXPECT_FALSE(object.contains("sha256"));  // no dump was made under the name
        } else {
            EXPECT_EQ(ReadFile("cli.out"), message + "\n");
        }
        const std::string log = folder.Log();
        const std::string stopLine =
            "\r\n> Read cycle #" + std::to_string(reads + 1) + "/1024, Stopped by the user\r\n";
        ASSERT_GE(log.size(), stopLine.size());
        EXPECT_EQ(log.substr(log.size() - stopLine.size()), stopLine);
        EXPECT_EQ(std::filesystem::file_size("d.bin.part"), std::uintmax_t(reads) * kSector);
        EXPECT_EQ(ReadFile("d.bin"), "an older dump, to be kept");
        // Then Disconnect and Unload DLL, as after any run.
        const std::vector<std::string> tail(names.end() - std::min<std::ptrdiff_t>(5, std::ssize(names)),
                                            names.end());
        EXPECT_EQ(tail, (std::vector<std::string>{"KestDevDestroy", "KestUsbClose", "KestUsbDeviceCount",
                                                  "KestUsbGetDLLVersion", "KestUsbGetDriverVersion"}));
    }
}

// The runs that only read end the same way, and still finish their log block and report;
// a stopped restore names what failed on its near side, in its line and in its figures.
TEST(StopSignal, CtrlCEndsAVerifyAScanAndARestoreWithTheirReport)
{
    struct Case {
        std::vector<std::string> args;
        const char* cycle;
        const char* blockEnd;  // for a restore, its start: a stopped restore leaves its block open
        const char* messageAfterStop;
        std::vector<std::string> alsoSaid = {};
        std::string settings = {};
    };
    const std::vector<Case> cases = {
        {{"verify", "--json", "--flash", "0", "--sectors", "1024", "--no-skip-bad-blocks", "d.bin"}, "Verify",
         "END DUMP VERIFYING PROCESS: ", "Chip and file differ: "},
        {{"scan", "--json", "--flash", "0"}, "Scan", "END BAD BLOCK SCAN: ", "Bad block scan done: "},
        {{"write", "--json", "--flash", "0", "--sectors", "1024", "--no-skip-bad-blocks", "d.bin"}, "Write",
         "START DUMP WRITING PROCESS: ", "Worked on: sectors 0 to ",
         {"1 NAND Write Error/s has occured.", "1 NAND Erase Error/s has occured."},
         "fail.KestFlashWrite = call 1\nchip0.erase_fails = 2\n"},
    };
    for (const Case& c : cases) {
        SimFolder folder(kSmallChips + std::string("chip0.sectors = 1024\njournal = calls.fifo\n") + c.settings);
        // A sparse file of the chip's size: cheap to make, and unlike the chip everywhere.
        WriteFile("d.bin", "");
        std::filesystem::resize_file("d.bin", std::uintmax_t{1024} * kSector);
        StoppedRun run = ReadAndInterrupt(c.args);
        ExpectDeathBy(run.status, SIGINT, c.cycle);
        const auto reads = std::count_if(run.journal.begin(), run.journal.end(),
                                         [](const std::string& line) { return line.rfind("KestFlashRead(", 0) == 0; });
        ASSERT_GE(reads, 5) << c.cycle;
        ASSERT_LT(reads, 1024) << c.cycle;
        QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(ReadFile("cli.out"))).object();
        EXPECT_EQ(object["exit_code"].toInt(), 130) << c.cycle;
        EXPECT_TRUE(object["stopped"].toBool(false)) << c.cycle;
        EXPECT_EQ(object["sectors"].toInt(), reads) << c.cycle;
        EXPECT_EQ(object["result"].toString().toStdString().rfind(
                      "Stopped by the user after " + std::to_string(reads) + " of 1024 sectors. " +
                          c.messageAfterStop, 0),
                  0u)
            << c.cycle << ": " << object["result"].toString().toStdString();
        for (const std::string& said : c.alsoSaid)
            EXPECT_NE(object["result"].toString().toStdString().find(said), std::string::npos) << c.cycle << ": " << said;
        if (std::string(c.cycle) == "Write") {
            EXPECT_EQ(object["failed_writes"], QJsonValue(1));
            EXPECT_EQ(object["erase_errors"], QJsonValue(1));
            EXPECT_EQ(object["result"].toString().indexOf("Restored"), -1);
        }
        const std::string log = folder.Log();
        EXPECT_NE(log.find("\r\n> " + std::string(c.cycle) + " cycle #" + std::to_string(reads + 1) +
                           "/1024, Stopped by the user\r\n"),
                  std::string::npos)
            << c.cycle;
        EXPECT_NE(log.find(c.blockEnd), std::string::npos) << c.cycle;
    }
}


// The byte where the n-th line that starts with `call` begins in a journal, and its length.
std::pair<std::size_t, std::size_t> NthCallLine(const std::string& journal, const std::string& call, int n)
{
    std::size_t at = 0;
    for (int seen = 0;; at = journal.find('\n', at) + 1) {
        if (at >= journal.size())
            return {std::string::npos, 0};
        if (journal.compare(at, call.size(), call) == 0 && ++seen == n)
            return {at, journal.find('\n', at) + 1 - at};
    }
}

// Whether the process sits in a write to a full pipe: the journal line of its last read.
bool BlockedInPipeWrite(pid_t pid)
{
    return ReadFile("/proc/" + std::to_string(pid) + "/wchan").find("pipe_write") != std::string::npos;
}

// A signal that comes during the last sector of a read, after its last stop check, finds
// nothing left to stop: the read is complete and says so, with its own exit code, and the
// process ends with that code, not by the signal: a script that tests it (set -e, &&)
// goes on with a good dump.
TEST(StopSignal, ASignalDuringTheLastSectorLeavesACompleteRun)
{
    SimFolder folder(kSmallChips + std::string("journal = calls.txt\n"));
    const std::vector<std::string> args{CliProgramPath(), "--json", "read", "--flash", "0", "d.bin"};
    // A first read shows where the journal line of the last sector's read starts.
    ASSERT_EQ(RunCli({args.begin() + 1, args.end()}).code, 0);
    const auto [last, lineLength] = NthCallLine(ReadFile("calls.txt"), "KestFlashRead(", 16);
    ASSERT_NE(last, std::string::npos);
    std::filesystem::remove("d.bin");
    WriteFile("KestruneSim.ini", "journal = calls.fifo\n" + std::string(kSmallChips));

    // A pipe with blank lines in it leaves room for every journal line before that one,
    // but not for it: the program then waits inside the last sector's read.
    ASSERT_EQ(mkfifo("calls.fifo", 0600), 0);
    const int readEnd = open("calls.fifo", O_RDONLY | O_NONBLOCK);
    const int writeEnd = open("calls.fifo", O_WRONLY | O_NONBLOCK);
    fcntl(readEnd, F_SETPIPE_SZ, 4096);
    const auto capacity = static_cast<std::size_t>(fcntl(readEnd, F_GETPIPE_SZ));
    ASSERT_LT(last + lineLength, capacity);
    const std::string blanks(capacity - last - lineLength + 1, '\n');
    ASSERT_EQ(write(writeEnd, blanks.data(), blanks.size()), static_cast<ssize_t>(blanks.size()));

    const pid_t child = StartProgram(args);
    int queued = 0;
    for (int tries = 0; tries < 3000 && !(queued == int(blanks.size() + last) && BlockedInPipeWrite(child)); ++tries) {
        usleep(10000);
        ioctl(readEnd, FIONREAD, &queued);
    }
    ASSERT_EQ(queued, int(blanks.size() + last));
    ASSERT_TRUE(BlockedInPipeWrite(child));
    kill(-child, SIGINT);
    int status = -1;
    char chunk[4096];
    while (waitpid(child, &status, WNOHANG) != child) {
        pollfd wait{readEnd, POLLIN, 0};
        poll(&wait, 1, 100);
        while (read(readEnd, chunk, sizeof chunk) > 0) {
        }
    }
    close(readEnd);
    close(writeEnd);

    EXPECT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(ReadFile("cli.out"))).object();
    EXPECT_EQ(object["exit_code"], QJsonValue(0));
    EXPECT_EQ(object["stopped"], QJsonValue(false));
    EXPECT_EQ(object["sectors"], QJsonValue(16));
    EXPECT_EQ(object["result"].toString().toStdString().rfind("NAND Dump has been created!", 0), 0u);
    EXPECT_EQ(std::filesystem::file_size("d.bin"), std::uintmax_t{16} * kSector);
}

// The point of ending by the signal: a shell script stops at the command Ctrl-C stopped,
// and runs nothing after it.
TEST(StopSignal, CtrlCEndsTheScriptThatRanTheCommand)
{
    SimFolder folder(kSmallChips + std::string("chip0.sectors = 1024\njournal = calls.fifo\n"));
    const std::string script =
        "'" + CliProgramPath() + "' read --flash 0 d.bin; echo ran on > after.txt";
    StoppedRun run = RunAndInterrupt({"/bin/bash", "-c", script}, {});
    ExpectDeathBy(run.status, SIGINT, "bash");
    EXPECT_FALSE(std::filesystem::exists("after.txt"));
    EXPECT_TRUE(std::filesystem::exists("d.bin.part"));
}

// Whether the signal was sent to the process and it has not taken it yet.
bool SignalPending(pid_t pid, int signal)
{
    const std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
    for (const std::string_view field : {"\nShdPnd:\t", "\nSigPnd:\t"}) {
        const std::size_t at = status.find(field);
        if (at != std::string::npos &&
            ((std::stoull(status.substr(at + field.size(), 16), nullptr, 16) >> (signal - 1)) & 1) != 0)
            return true;
    }
    return false;
}

// A driver call that never returns: the first Ctrl-C waits for a sector boundary that
// never comes, the second ends the program at once, inside the call, and nothing is
// written after it. No deadline of its own: a program that keeps waiting is ended by the
// test runner's time-out, or by the simulator letting go of the call after a minute,
// which the checks below see.
TEST(StopSignal, ASecondCtrlCEndsARunWhoseDriverCallHangs)
{
    SimFolder folder(kSmallChips);
    folder.HoldCall("KestFlashRead", 3);
    const pid_t child = StartProgram({CliProgramPath(), "--json", "read", "--flash", "0", "d.bin"});
    while (!folder.CallIsHeld())
        usleep(1000);
    kill(-child, SIGINT);
    while (SignalPending(child, SIGINT))
        usleep(1000);
    int status = -1;
    EXPECT_EQ(waitpid(child, &status, WNOHANG), 0) << "the first Ctrl-C waits for the sector boundary";
    kill(-child, SIGINT);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const bool stillHeld = folder.CallIsHeld();
    folder.ReleaseCall();

    ExpectDeathBy(status, SIGINT, "second Ctrl-C");
    EXPECT_TRUE(stillHeld) << "the program waited for the call to come back";
    EXPECT_EQ(ReadFile("cli.out"), "");
    EXPECT_EQ(folder.Log().find("Stopped by the user"), std::string::npos);
    // A call enters the journal when it returns: the held one never did.
    const std::vector<std::string> names = folder.JournalNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), "KestFlashRead"), 2);
    EXPECT_EQ(names.back(), "KestFlashRead") << "no call after the held one";
}

#else

TEST(StopSignal, ASecondCtrlCEndsARunWhoseDriverCallHangs)
{
    GTEST_SKIP() << "sends SIGINT to a child process: POSIX only";
}

TEST(StopSignal, ASignalDuringTheLastSectorLeavesACompleteRun)
{
    GTEST_SKIP() << "sends SIGINT to a child process: POSIX only";
}

TEST(StopSignal, CtrlCEndsTheScriptThatRanTheCommand)
{
    GTEST_SKIP() << "sends SIGINT to a child process: POSIX only";
}

TEST(StopSignal, CtrlCEndsAVerifyAScanAndARestoreWithTheirReport)
{
    GTEST_SKIP() << "sends SIGINT to a child process: POSIX only";
}

TEST(StopSignal, CtrlCEndsAReadAtASectorBoundaryAndClosesTheSession)
{
    GTEST_SKIP() << "sends SIGINT to a child process: POSIX only";
}

#endif

}  // namespace
}  // namespace kest::test
