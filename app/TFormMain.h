#pragma once

#include <QElapsedTimer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/ActionList.h"
#include "app/RunStatusLine.h"
#include "app/WorkerRun.h"
#include "flash/ChipMap.h"
#include "flash/DumpRead.h"
#include "flash/OperationHost.h"
#include "session/Session.h"
#include "session/SessionState.h"
#include "session/SessionView.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QProgressBar;
class QTimer;
class TFormChipMap;
class UserDialogs;

// The one window of the program: every command, the information labels, the flash
// choice, the option boxes, the progress bar and the session behind them.
class TFormMain : public QWidget, public kest::SessionView, public RunWindow {
    Q_OBJECT
public:
    explicit TFormMain(UserDialogs& dialogs, QWidget* parent = nullptr);
    ~TFormMain() override;

    ActionList& Actions() { return *actions_; }
    kest::SessionState& State() { return state_; }
    kest::Session& SessionLogic() { return session_; }
    bool IsRunningOperation() const { return running_; }
    const kest::ChipMap& ChipMapModel() const { return chipMap_; }
    TFormChipMap* ChipMapWindow() const { return chipMapWindow_; }

    // SessionView
    void SetLabel(std::string_view name, const std::string& text) override;
    void ResetFlashChoice(bool enabled) override;
    int SelectedFlashIndex() const override;

    // OperationHost
    bool WriteVerifyChecked() const override;
    bool SkipBadBlocksChecked() const override;
    void SetProgressRange(int maximum) override;
    void StepProgress() override;
    void ResetProgress() override;
    void ProcessEvents() override;
    void ShowMessage(const std::string& text) override;
    bool StopRequested() const override;
    void ShowProgressText(const std::string& text) override;
    void ShowFinalProgressText(const std::string& text) override;
    void SectorOutcome(std::uint32_t sector, kest::SectorState state) override;
    // RunWindow
    void SectorOutcomes(std::span<const SectorNews> news) override;
    kest::SteadyClock::time_point Now() const override { return runClock_ ? runClock_() : kest::SteadyClock::now(); }
    // Tests time the progress line with a clock of their own; set it before a run, as
    // the run's thread asks it.
    void SetRunClockForTests(kest::SteadyNow clock) { runClock_ = std::move(clock); }

signals:
    // A run on the worker thread has begun, or has ended and the window is usable again.
    void RunStarted();
    void RunEnded();

protected:
    void closeEvent(QCloseEvent* event) override;  // FormClose
    void keyPressEvent(QKeyEvent* event) override;   // Esc stops a run

private:
    // How a run meets the user: whether Stop can end it, and, for a run of one long
    // driver call, the caption its progress line shows beside the time taken.
    struct RunStyle {
        bool stoppable;
        const char* caption;
    };
    static constexpr RunStyle kSectorRun{true, ""};

    // While a long operation runs, nothing else may reach the driver: every command and
    // the flash choice are blocked; the option boxes stay as they were.
    class RunBlocker {
    public:
        RunBlocker(TFormMain& window, RunStyle style);
        ~RunBlocker();
        RunBlocker(const RunBlocker&) = delete;
        RunBlocker& operator=(const RunBlocker&) = delete;

    private:
        TFormMain& window_;
        bool flashChoiceWasEnabled_;
    };

    // Runs `run` on a worker thread with a host that passes what it shows to this
    // window, handling the window's events until it is over; its errors are raised here.
    void RunOnWorker(const std::function<void(kest::OperationHost&)>& run, RunStyle style = kSectorRun);
    // The same for work that needs no host.
    void RunOnWorker(const std::function<void()>& work, RunStyle style);
    // Stop, Esc, or closing the window during a run.
    void RequestStop();
    // The progress line as the run's status says now, and a busy bar for a long single call.
    void ShowRunStatus();
    void EndBusyBar();
    void SetBarText(const QString& text);
    void HeardFromRun();

    void BuildControls();
    void BuildActions();
    void ReportError(const std::string& message);
    void ShowProgress(int position);
    QAction* Action(const char* name) const;

    void BindConnectionHandlers();
    void BindDeviceControlHandlers();
    void BindFlashCommandHandlers();
    void BindFlashOperationHandlers();
    void BindCounterHandlers();
    void BindVerifyAndMapHandlers();
    void BuildToolButtons(QGroupBox* tools);

    // Library and connection
    void actDLLLoadExecute();
    bool EnableIfDLLIsClosed();
    void actDLLUnloadExecute();
    bool EnableIfDLLIsOpen();
    void actKestruneConnectExecute();
    bool actKestruneConnectUpdate();
    void actKestruneDisconnectExecute();
    bool actKestruneDisconnectUpdate();

    // Flash choice
    void rgrpSelFlashClick(int index);
    // Checks this item (none for -1) without counting it as a selection.
    void ShowFlashChoice(int index);

    // Programmer maintenance
    void actPLDResetExecute();
    bool actPLDResetUpdate();
    void actKestruneResetExecute();
    bool actKestruneResetUpdate();
    void actKestruneSetTimeOutExecute();
    bool actKestruneSetTimeOutUpdate();
    void actPLDDevEnterExecute();
    bool actPLDDevEnterUpdate();
    void actPLDDevExitExecute();
    bool actPLDDevExitUpdate();

    // Flash options and short flash commands
    void actDevSetWriteVerifyExecute();
    bool actDevSetWriteVerifyUpdate();
    bool actSkipBadBlocksUpdate();
    void actFlashBlankExecute();
    bool actFlashBlankUpdate();
    void actFlashFlashResetExecute();
    bool actFlashFlashResetUpdate();
    void actFlashGetDeviceSizeExecute();
    bool actFlashGetDeviceSizeUpdate();
    void actFlashEraseAllExecute();
    bool actFlashEraseAllUpdate();

    // Long flash operations
    void actFlashEraseSectorExecute();
    bool actFlashEraseSectorUpdate();
    void actFlashReadExecute();
    bool actFlashReadUpdate();
    // Read's rule as Verify and the scan use it. An idle pass asks the driver for product
    // support exactly once in each of the seven rules of the Flash Operations group and
    // the counter, so within a pass they take the answer Read's rule got (it runs before
    // them); when invoked they ask afresh.
    bool ReadRuleAnswer();
    void actFlashProgramExecute();
    bool actFlashProgramUpdate();

    // Verify, bad-block scan and chip map
    void actFlashVerifyExecute();
    bool actFlashVerifyUpdate();
    void actChipMapExecute();
    bool actChipMapUpdate();
    void actFlashBadBlockScanExecute();
    bool actFlashBadBlockScanUpdate();
    // A new chip, connection or library: what the map knew is gone.
    void ClearChipMap();
    // Sizes the map to the selected chip, asking the driver when it can.
    void ShowChipInMap();

    // The selected chip as "Flash info" shows it, and this program: what a dump's
    // manifest records.
    kest::ChipIdentity SelectedChip() const;

    // Export of a dump as a data-only or spare-only image; needs no programmer.
    void BindExportImageHandlers();
    void actExportImageExecute();
    // A look into a dump, page by page; needs no programmer either. It opens the last
    // dump read or written, when there is one.
    void BindViewDumpHandlers();
    void actViewDumpExecute();
    QString lastDump_;

    // Bus counter
    void actCounterExecute();
    bool actCounterUpdate();

    // Tools
    void BuildTools();
    void actRunStopExecute();
    bool actRunStopUpdate();
    // A close asked for during a run stops it; the window closes once the run is over.
    void CloseIfAskedDuringRun();

    UserDialogs& dialogs_;
    kest::SteadyNow runClock_;
    kest::SessionState state_;
    kest::Session session_;
    ActionList* actions_ = nullptr;
    bool running_ = false;
    bool readRuleAnswer_ = false;  // what Read's rule answered last
    RunControls controls_;
    RunStyle runStyle_ = kSectorRun;
    bool stopUsable_ = false;  // Stop ends the run: from its start to Stop or its message
    bool closeAfterRun_ = false;
    int runFlashIndex_ = -1;  // the chip a running operation works on
    std::optional<RunStatusLine> runStatus_;
    QTimer* runTicker_ = nullptr;  // keeps the time shown in the progress line going
    bool busyBar_ = false;
    int barMaximumBeforeBusy_ = 0;

    QGroupBox* rgrpSelFlash_ = nullptr;
    QButtonGroup* flashChoice_ = nullptr;
    QCheckBox* cbxFlashVerifyWrite_ = nullptr;
    QCheckBox* cbxSkipBadBlocks_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    kest::ChipMap chipMap_;
    TFormChipMap* chipMapWindow_ = nullptr;
    int progressPosition_ = 0;  // the operation's step; the bar shows it at a bounded rate
    QElapsedTimer progressShown_;
};
