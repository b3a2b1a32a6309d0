// The "Tools" group and what a technician needs during a long run: Stop (also on Esc),
// the progress line on the bar, and a close that stops the run before the window goes.
#include <QGroupBox>
#include <QKeyEvent>
#include <QProgressBar>
#include <QPushButton>

#include "app/TFormMain.h"
#include "app/Text.h"

namespace {

// Laid out like "Flash Operations": three buttons to a row; Stop takes the first place.
constexpr QRect kToolsPlace{453, 409, 316, 124};
constexpr QRect kStopPlace{12, 30, 92, 33};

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
    stopRequested_ = true;
}

bool TFormMain::actRunStopUpdate()
{
    return running_;
}

bool TFormMain::StopRequested() const
{
    return stopRequested_;
}

void TFormMain::ShowProgressText(const std::string& text)
{
    QString shown = ToQt(text);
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
