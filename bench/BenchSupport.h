// What the benchmarks share. Timing and processes: every measurement runs in a process
// of its own, so that its peak resident size belongs to it alone, and the best of a few
// runs is kept. Folders: a temporary working folder with the simulated programmer and a
// dump of varied content. The surroundings of a run: headless, a session and a host that
// shows nothing; through the window, a real TFormMain, connected with chip 0 selected,
// whose dump dialogs are answered by a script as a user would answer them.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QDialog>
#include <QEventLoop>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BenchPaths.h"
#include "app/ActionList.h"
#include "app/TFormMain.h"
#include "app/UserDialogs.h"
#include "base/Geometry.h"
#include "flash/DumpRead.h"
#include "flash/FlashRun.h"
#include "flash/OperationHost.h"
#include "session/Session.h"

namespace bench {

namespace fs = std::filesystem;

// ---- timing ----------------------------------------------------------------------------

inline double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double Seconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return SecondsSince(start);
}

inline std::uint32_t ChipBytes(std::uint32_t sectors)
{
    return sectors * kest::SectorSize;
}

inline double MBps(std::uint32_t sectors, double seconds)
{
    return seconds > 0 ? double(ChipBytes(sectors)) / 1e6 / seconds : 0.0;
}

// The machine's load over the last minute, printed beside figures that depend on it.
inline double LoadAverage()
{
    double load = 0;
    std::ifstream("/proc/loadavg") >> load;
    return load;
}

// The sector counts given as arguments from argv[1] on, or the defaults.
inline std::vector<std::uint32_t> SectorCounts(int argc, char** argv, std::vector<std::uint32_t> defaults)
{
    std::vector<std::uint32_t> counts;
    for (int i = 1; i < argc; ++i)
        counts.push_back(std::uint32_t(std::stoul(argv[i])));
    return counts.empty() ? defaults : counts;
}

// ---- processes -------------------------------------------------------------------------

struct Figure {
    double seconds = 0;  // or what else the measurement answers, such as a share of a core
    double peakMiB = 0;
};

// The best of a few runs: the machine's other work only ever makes a run slower.
inline void KeepBest(Figure& best, const Figure& next, bool first)
{
    best.seconds = first ? next.seconds : std::min(best.seconds, next.seconds);
    best.peakMiB = std::max(best.peakMiB, next.peakMiB);
}

inline std::string SelfPath()
{
    return fs::read_symlink("/proc/self/exe").string();
}

// Runs args[0] with its arguments in the folder and times the whole process. A file
// left by the previous measurement is removed and every dirty page written back first:
// freeing and flushing them is the file system's work, not the next measurement's.
// quiet: standard output and error go nowhere.
inline Figure RunProcess(const fs::path& folder, const std::vector<std::string>& args, bool quiet = true)
{
    fs::remove(folder / "dump.bin");
    fs::remove(folder / "copy.img");
    sync();
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        fs::current_path(folder);
        if (quiet) {
            std::FILE* out = std::freopen("/dev/null", "w", stdout);
            std::FILE* err = std::freopen("/dev/null", "w", stderr);
            (void)out;
            (void)err;
        }
        std::vector<char*> argv;
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    Figure figure{SecondsSince(start), double(usage.ru_maxrss) / 1024.0};
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string command;
        for (const std::string& arg : args)
            command += " " + arg;
        std::fprintf(stderr, "failed (status %d):%s\n", status, command.c_str());
    }
    return figure;
}

// This program started again as "<self> --child <args...>" in the folder; the child
// times its own work and leaves the seconds (or its answer) in result.txt.
inline Figure MeasureChild(const fs::path& folder, const std::vector<std::string>& args)
{
    std::vector<std::string> command{SelfPath(), "--child"};
    command.insert(command.end(), args.begin(), args.end());
    fs::remove(folder / "result.txt");
    Figure figure = RunProcess(folder, command, false);
    figure.seconds = 0;
    std::ifstream(folder / "result.txt") >> figure.seconds;
    return figure;
}

inline Figure BestOf(int runs, const std::function<Figure()>& measure)
{
    Figure best;
    for (int run = 0; run < runs; ++run)
        KeepBest(best, measure(), run == 0);
    return best;
}

// In a child: what it measured, for MeasureChild.
inline void ReportResult(double value)
{
    std::ofstream("result.txt") << value << "\n";
}

// ---- folders ---------------------------------------------------------------------------

// A fresh temporary working folder with the simulated programmer and these settings.
inline fs::path SimulatorFolder(const std::string& name, const std::string& settings)
{
    const fs::path folder = fs::temp_directory_path() / ("marrowfen-" + name + "-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::copy_file(bench::SimLibraryPath(), folder / "Kestrune.dll");
    std::ofstream(folder / "KestruneSim.ini") << settings;
    return folder;
}

// Sector after sector of varied content (a xorshift stream, seeded), so that a chip
// image written from it is no sparse file that a copy could skip.
class VariedSectors {
public:
    explicit VariedSectors(std::uint64_t seed = 0x9E3779B97F4A7C15ull) : state_(seed) {}
    const char* Next()
    {
        for (auto& word : sector_) {
            state_ ^= state_ << 13;
            state_ ^= state_ >> 7;
            state_ ^= state_ << 17;
            word = state_;
        }
        return reinterpret_cast<const char*>(sector_.data());
    }

private:
    std::uint64_t state_;
    std::vector<std::uint64_t> sector_ = std::vector<std::uint64_t>(kest::SectorSize / 8);
};

inline void WriteVariedDump(const fs::path& file, std::uint32_t sectors)
{
    std::ofstream out(file, std::ios::binary);
    VariedSectors varied;
    for (std::uint32_t sector = 0; sector < sectors; ++sector)
        out.write(varied.Next(), kest::SectorSize);
}

// ---- the surroundings of a run ---------------------------------------------------------

// Keeps only the chip's name, which a dump's manifest records.
class QuietView : public kest::SessionView {
public:
    void SetLabel(std::string_view name, const std::string& text) override
    {
        if (name == "lblFlashFullName")
            chipName = text;
    }
    void ResetFlashChoice(bool) override {}
    int SelectedFlashIndex() const override { return 0; }

    std::string chipName;
};

class QuietHost : public kest::OperationHost {
public:
    bool WriteVerifyChecked() const override { return writeVerify; }
    bool SkipBadBlocksChecked() const override { return skipBadBlocks; }
    int SelectedFlashIndex() const override { return 0; }
    void SetProgressRange(int) override {}
    void StepProgress() override {}
    void ResetProgress() override {}
    void ProcessEvents() override {}
    void ShowMessage(const std::string& text) override { message = text; }

    bool writeVerify = true;
    bool skipBadBlocks = true;
    std::string message;
};

// Loaded, connected, chip 0 selected.
struct HeadlessSession {
    kest::SessionState state;
    QuietView view;
    kest::Session session{state, view};

    QuietHost host;

    HeadlessSession()
    {
        session.LoadDriver();
        session.Connect();
        session.CreateDevice();
        session.SelectFlash(0);
    }
    kest::FlashRun Run() { return {{state.Entry(), state.FlashHandle}, host}; }

    // A dump read as the window and the command line make it: with the chip known, so
    // that it hashes its sectors and writes the manifest, and with the chip's ID beside
    // its partial file. Without them a read does less work than any real one.
    kest::DumpRequest ReadRequest(std::uint32_t sectors, std::string fileName) const
    {
        kest::DumpRequest request{0, sectors * kest::SectorSize, std::move(fileName)};
        request.chip = kest::ChipIdentity{state.FlashId, view.chipName, "Marrowfen bench"};
        return request;
    }
    kest::ReadStart ReadStart() const { return {kest::PartialChoice::None, state.FlashId}; }
    kest::DumpReadCounts Read(std::uint32_t sectors, std::string fileName)
    {
        return kest::RunDumpRead(Run(), ReadRequest(sectors, std::move(fileName)), ReadStart());
    }
};

// Answers the "Flash Read" dialog with a byte count and a file name.
class ScriptedDialogs : public UserDialogs {
public:
    ScriptedDialogs(QString size, QString file) : size_(std::move(size)), file_(std::move(file)) {}
    void Set(QString size, QString file)
    {
        size_ = std::move(size);
        file_ = std::move(file);
    }
    void Information(QWidget*, const QString& text) override
    {
        if (onInformation)
            onInformation(text);
    }
    void Error(QWidget*, const QString& text) override { std::fprintf(stderr, "error: %s\n", qPrintable(text)); }
    void ErrorBeep() override {}
    // A stopped read leaves its sectors in NAME.part; the next read starts over.
    int Question(QWidget*, const QString&, const QStringList& choices) override
    {
        return static_cast<int>(choices.indexOf(QStringLiteral("Start Over")));
    }
    QString SaveFileName(QWidget*) override { return file_; }
    QString OpenFileName(QWidget*) override { return file_; }
    int RunModal(QDialog& dialog) override
    {
        dialog.findChild<QLineEdit*>("edtAddress")->setText("0");
        dialog.findChild<QLineEdit*>("edtSize")->setText(size_);
        dialog.findChild<QAbstractButton*>("btnSelectFile")->click();
        for (ActionList* list : dialog.findChildren<ActionList*>())
            list->UpdateAll();
        dialog.findChild<QAbstractButton*>("btnOk")->click();
        return dialog.result();
    }

    std::function<void(const QString&)> onInformation;

private:
    QString size_;
    QString file_;
};

inline void Invoke(TFormMain& window, const char* action)
{
    window.Actions().Invoke(window.Actions().Find(action));
}

inline std::unique_ptr<TFormMain> ConnectedWindow(UserDialogs& dialogs)
{
    auto window = std::make_unique<TFormMain>(dialogs);
    window->show();
    window->Actions().UpdateAll();
    Invoke(*window, "actDLLLoad");
    Invoke(*window, "actKestruneConnect");
    window->findChild<QAbstractButton*>("rbtFlash0")->click();
    window->Actions().UpdateAll();
    // A user clicks Read in a window that has long been painted: the first paint, with
    // its font loading, is no part of the operation.
    QEventLoop settle;
    QTimer::singleShot(300, &settle, &QEventLoop::quit);
    settle.exec();
    return window;
}

}  // namespace bench
