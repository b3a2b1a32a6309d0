// The "Tools" group and what a technician needs during a long run: the run on its
// worker thread, Stop (also on Esc), the progress line on the bar, and a close that
// stops the run before the window goes.
#include <QGroupBox>
#include <QKeyEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "app/TFormMain.h"
#include "app/Text.h"

namespace {

// Laid out like "Flash Operations": three buttons to a row; Stop takes the first place.
constexpr QRect kToolsPlace{453, 409, 316, 124};
constexpr QRect kStopPlace{12, 30, 92, 33};
// Often enough for the time shown to change on the second, rarely enough to cost nothing.
constexpr int kTickMilliseconds = 250;

}  // namespace

void TFormMain::BuildTools()
{
    auto* tools = new QGroupBox(QStringLiteral("Tools"), this);
    tools->setObjectName(QStringLiteral("gbxTools"));
    tools->setGeometry(kToolsPlace);
    auto* stop = new QPushButton(tools);
    stop->setObjectName(QStringLiteral("btnStop"));
    stop->setGeometry(kStopPlace);
    stop->setAutoDefault(false);
    QAction* stopAction = Action("actRunStop");
    actions_->BindButton(stop, stopAction);
    actions_->SetHandlers(stopAction, [this] { actRunStopExecute(); }, [this] { return actRunStopUpdate(); });
    connect(actions_, &ActionList::Invoked, this, [this] { CloseIfAskedDuringRun(); });
    runTicker_ = new QTimer(this);
    runTicker_->setInterval(kTickMilliseconds);
    connect(runTicker_, &QTimer::timeout, this, [this] { ShowRunStatus(); });
}

void TFormMain::RunOnWorker(const std::function<void(kest::OperationHost&)>& run, RunStyle style)
{
    RunBlocker blocker(*this, style);
    RunMailbox mailbox(this);
    ForwardingHost host(mailbox, *this, controls_, runFlashIndex_);
    RunOnWorkerThread(mailbox, [&run, &host] { run(host); });
}

void TFormMain::RunOnWorker(const std::function<void()>& work, RunStyle style)
{
    RunBlocker blocker(*this, style);
    RunMailbox mailbox;
    RunOnWorkerThread(mailbox, work);
}

// The window's buttons and boxes leave Esc alone, so it reaches the window wherever the
// focus is; outside a run, Stop is disabled and Esc does nothing.
void TFormMain::keyPressEvent(QKeyEvent* event)
{
    if (event->key() != Qt::Key_Escape || event->modifiers() != Qt::NoModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    actions_->Invoke(Action("actRunStop"));
}

void TFormMain::actRunStopExecute()
{
    RequestStop();
}

bool TFormMain::actRunStopUpdate()
{
    return running_ && stopUsable_;
}

// The run hears it at its next sector boundary; the user sees at once that it was heard.
void TFormMain::RequestStop()
{
    controls_.stop = true;
    stopUsable_ = false;
    Action("actRunStop")->setEnabled(false);
    if (runStatus_) {
        runStatus_->StopPressed();
        ShowRunStatus();
    }
}

bool TFormMain::StopRequested() const
{
    return controls_.stop.load();
}

void TFormMain::ShowProgressText(const std::string& text)
{
    if (!runStatus_) {
        SetBarText(ToQt(text));
        return;
    }
    runStatus_->RunLine(text, RunStatusLine::Clock::now());
    ShowRunStatus();
}

void TFormMain::ShowFinalProgressText(const std::string& text)
{
    if (!runStatus_) {
        SetBarText(ToQt(text));
        return;
    }
    runStatus_->Ended(text, RunStatusLine::Clock::now());
    ShowRunStatus();
}

void TFormMain::HeardFromRun()
{
    if (runStatus_)
        runStatus_->Heard(RunStatusLine::Clock::now());
}

void TFormMain::ShowRunStatus()
{
    if (!runStatus_)
        return;
    SetBarText(ToQt(runStatus_->Text(RunStatusLine::Clock::now())));
    // A run of one call has no steps to show: a long one turns the bar into a busy bar.
    if (runStatus_->LongCallSeen() && *runStyle_.caption != '\0' && !busyBar_ && runTicker_->isActive()) {
        busyBar_ = true;
        barMaximumBeforeBusy_ = progressBar_->maximum();
        progressBar_->setRange(0, 0);
    }
}

void TFormMain::EndBusyBar()
{
    if (!busyBar_)
        return;
    busyBar_ = false;
    progressBar_->setRange(0, barMaximumBeforeBusy_);
    progressBar_->setValue(progressPosition_);
}

void TFormMain::SetBarText(const QString& text)
{
    if (text.isEmpty()) {
        progressBar_->setTextVisible(false);
        progressBar_->setFormat(QString());
        return;
    }
    QString shown = text;
    shown.replace(QLatin1Char('%'), QStringLiteral("%%"));  // the bar reads % as a placeholder
    progressBar_->setFormat(shown);
    progressBar_->setTextVisible(true);
}

void TFormMain::CloseIfAskedDuringRun()
{
    // Invoked comes once the command has ended and any error has been shown, so the
    // window never closes under an open box.
    if (!closeAfterRun_ || running_)
        return;
    closeAfterRun_ = false;
    close();
}
