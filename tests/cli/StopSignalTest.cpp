// Ctrl-C during a dump read: the run ends at a sector boundary as the window's Stop ends
// it, the session is closed, and the exit code says it was stopped. POSIX only: the test
// sends the signal itself and paces the run through the simulator's call journal.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <filesystem>

#include "CliFolder.h"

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

pid_t Start(const std::vector<std::string>& args)
{
    pid_t child = fork();
    if (child == 0) {
        int out = open("cli.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open("cli.err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        std::vector<char*> argv{const_cast<char*>(MARROWFEN_CLI)};
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(MARROWFEN_CLI, argv.data());
        _exit(127);
    }
    return child;
}

struct StoppedRun {
    int status = -1;
    std::vector<std::string> journal;
};

// Sends SIGINT once the journal shows this many sector reads, then lets the run finish.
// No deadline of its own: how fast the run goes depends on the machine, and a run that
// never ends is ended by the test runner's time-out.
StoppedRun ReadAndInterrupt(const std::vector<std::string>& args, int readsBeforeSignal)
{
    PacedJournal journal("calls.fifo");
    StoppedRun run;
    const pid_t child = Start(args);
    int reads = 0;
    bool signalled = false;
    for (;;) {
        for (const std::string& line : journal.Lines()) {
            run.journal.push_back(line);
            if (line.rfind("KestFlashRead(", 0) == 0 && ++reads == readsBeforeSignal && !signalled) {
                kill(child, SIGINT);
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

TEST(StopSignal, CtrlCEndsAReadAtASectorBoundaryAndClosesTheSession)
{
    for (bool json : {false, true}) {
        SimFolder folder(kSmallChips + std::string("chip0.sectors = 1024\njournal = calls.fifo\n"));
        WriteFile("d.bin", "an older dump, to be kept");
        std::vector<std::string> args{"read", "--flash", "0", "d.bin"};
        if (json)
            args.push_back("--json");
        StoppedRun run = ReadAndInterrupt(args, 5);

        ASSERT_TRUE(WIFEXITED(run.status)) << run.status;
        EXPECT_EQ(WEXITSTATUS(run.status), 130) << ReadFile("cli.err");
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

// The runs that only read end the same way, and still finish their log block and report.
TEST(StopSignal, CtrlCEndsAVerifyAndAScanWithTheirReport)
{
    struct Case {
        std::vector<std::string> args;
        const char* cycle;
        const char* blockEnd;
        const char* messageAfterStop;
    };
    const std::vector<Case> cases = {
        {{"verify", "--json", "--flash", "0", "--sectors", "1024", "--no-skip-bad-blocks", "d.bin"}, "Verify",
         "END DUMP VERIFYING PROCESS: ", "Chip and file differ: "},
        {{"scan", "--json", "--flash", "0"}, "Scan", "END BAD BLOCK SCAN: ", "Bad block scan done: "},
    };
    for (const Case& c : cases) {
        SimFolder folder(kSmallChips + std::string("chip0.sectors = 1024\njournal = calls.fifo\n"));
        // A sparse file of the chip's size: cheap to make, and unlike the chip everywhere.
        WriteFile("d.bin", "");
        std::filesystem::resize_file("d.bin", std::uintmax_t{1024} * kSector);
        StoppedRun run = ReadAndInterrupt(c.args, 5);

        ASSERT_TRUE(WIFEXITED(run.status)) << run.status;
        EXPECT_EQ(WEXITSTATUS(run.status), 130) << c.cycle << ReadFile("cli.err");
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
        const std::string log = folder.Log();
        EXPECT_NE(log.find("\r\n> " + std::string(c.cycle) + " cycle #" + std::to_string(reads + 1) +
                           "/1024, Stopped by the user\r\n"),
                  std::string::npos)
            << c.cycle;
        EXPECT_NE(log.find(c.blockEnd), std::string::npos) << c.cycle;
    }
}

#else

TEST(StopSignal, CtrlCEndsAVerifyAndAScanWithTheirReport)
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
