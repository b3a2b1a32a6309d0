/*
 * Runs the real main window, with fake dialogs, inside a SimFolder. Start creates the folder
 * before the window, so the window works in the simulator's folder, and TearDown takes them apart
 * in reverse order. Invoke, IsEnabled, Label and SelectFlash find controls by object name and act
 * as a user would. WhileHeld arms a hold in the simulator and a 1 ms timer on the window's thread
 * that runs `act` once the hold marker appears, then releases the call. TearDown treats a timer
 * that is still running as a hold that no run reached.
 */
#include "WindowFixture.h"

#include <QAbstractButton>

namespace kest::test {

void WindowFixture::Start(const std::string& settings, const std::string& library)
{
    // A second Start within one test comes after TearDown, as DevModeOutcomes does, so that no
    // earlier folder is still in place when this one is made.
    folder = std::make_unique<SimFolder>(settings, library);
    window = std::make_unique<TFormMain>(dialogs);
    // One idle pass updates the actions' enabled states before the test first checks them.
    Idle();
}

void WindowFixture::TearDown()
{
    // If the timer is still running, the held call never happened. The hold is released, so
    // nothing waits on it later.
    if (holdWatch_ && holdWatch_->isActive()) {
        ADD_FAILURE() << "a call was held for the test, but no run came to it";
        holdWatch_.reset();
        folder->ReleaseCall();
    }
    if (window) {
        // The window is closed and destroyed before the folder it works in is removed.
        window->close();
        window.reset();
    }
    folder.reset();
}

void WindowFixture::Invoke(const char* actionName)
{
    QAction* action = window->Actions().Find(QString::fromLatin1(actionName));
    // On failure the ASSERT returns from Invoke, so nothing is invoked on a null action.
    ASSERT_NE(action, nullptr) << actionName;
    window->Actions().Invoke(action);
}

bool WindowFixture::IsEnabled(const char* actionName)
{
    QAction* action = window->Actions().Find(QString::fromLatin1(actionName));
    // An unknown action name reads as disabled.
    return action != nullptr && action->isEnabled();
}

QString WindowFixture::Label(const char* labelName)
{
    auto* label = window->findChild<QLabel*>(QString::fromLatin1(labelName));
    // A missing label gives a text that names it, so the comparison that fails shows which label
    // was missing.
    return label ? label->text() : QStringLiteral("<no label %1>").arg(QString::fromLatin1(labelName));
}

void WindowFixture::SelectFlash(int index)
{
    auto* item = window->findChild<QAbstractButton*>(QStringLiteral("rbtFlash%1").arg(index));
    ASSERT_NE(item, nullptr);
    // Clicking a disabled item would do nothing silently; the test fails here instead.
    ASSERT_TRUE(item->isEnabled());
    item->click();
}

void WindowFixture::LoadConnectSelect(int index)
{
    Invoke("actDLLLoad");
    Invoke("actKestruneConnect");
    if (index >= 0)
        SelectFlash(index);
    Idle();
}

}  // namespace kest::test

namespace kest::test {

void WindowFixture::WhileHeld(const char* entryPoint, int call, std::function<void()> act)
{
    // The hold is written before the timer starts, so the first tick already sees the request.
    folder->HoldCall(entryPoint, call);
    holdWatch_ = std::make_unique<QTimer>();
    holdWatch_->setInterval(1);
    QObject::connect(holdWatch_.get(), &QTimer::timeout, [this, act = std::move(act)] {
        if (!folder->CallIsHeld())
            return;
        // Stopping first makes `act` run only once, and it tells TearDown that the hold was
        // reached.
        holdWatch_->stop();
        act();
        // Releasing after `act` lets the held call go on, so the run can end and Invoke can
        // return.
        folder->ReleaseCall();
    });
    holdWatch_->start();
}

}  // namespace kest::test
