// Closing the window after commands given every way a user gives them: a click, the
// Space key on the button, and a screen reader's Press action, which clicks the button a
// moment later from the event loop. Only a close during a run is refused, and that one
// closes the window once the run is over.
#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>

#include <algorithm>
#include <vector>

#include "WindowFixture.h"

namespace kest::test {
namespace {

enum class Press { Click, SpaceKey, Accessible };

const char* NameOf(Press how)
{
    switch (how) {
    case Press::Click:
        return "click";
    case Press::SpaceKey:
        return "Space key";
    case Press::Accessible:
        return "accessible Press action";
    }
    return "";
}

class WindowClose : public WindowFixture {
protected:
    void StartShown(const std::string& settings = {})
    {
        // A window of its own for each case, in a folder of its own.
        window.reset();
        folder.reset();
        Start(settings);
        window->show();
        Idle();
    }

    // Returns once the button's command has run.
    void PressButton(const char* name, Press how)
    {
        auto* button = window->findChild<QAbstractButton*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        ASSERT_TRUE(button->isEnabled()) << name;
        bool clicked = false;
        const QMetaObject::Connection watch =
            QObject::connect(button, &QAbstractButton::clicked, [&clicked] { clicked = true; });
        switch (how) {
        case Press::Click:
            button->click();
            break;
        case Press::SpaceKey:
            for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
                QKeyEvent key(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
                QApplication::sendEvent(button, &key);
            }
            break;
        case Press::Accessible: {
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
            ASSERT_NE(accessible, nullptr);
            QAccessibleActionInterface* actions = accessible->actionInterface();
            ASSERT_NE(actions, nullptr);
            ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
            actions->doAction(QAccessibleActionInterface::pressAction());
            break;
        }
        }
        // However long a busy machine takes to get there.
        while (!clicked)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QObject::disconnect(watch);
        Idle();
    }

    long Count(const char* entryPoint)
    {
        const std::vector<std::string> names = folder->JournalNames();
        return std::count(names.begin(), names.end(), entryPoint);
    }
};

TEST_F(WindowClose, ClosesAfterCommandsGivenAnyWay)
{
    const std::vector<std::vector<const char*>> commands = {
        {"btnDLLLoad"},
        {"btnDLLLoad", "btnKestruneConnect"},
    };
    for (Press how : {Press::Click, Press::SpaceKey, Press::Accessible}) {
        for (const std::vector<const char*>& pressed : commands) {
            SCOPED_TRACE(std::string(NameOf(how)) + ", " + std::to_string(pressed.size()) + " command/s");
            StartShown();
            for (const char* name : pressed)
                PressButton(name, how);
            ASSERT_TRUE(window->State().IsDLLOpen());
            ASSERT_EQ(window->State().IsConnected(), pressed.size() == 2);

            EXPECT_TRUE(window->close());
            EXPECT_FALSE(window->isVisible());
            EXPECT_FALSE(window->State().IsDLLOpen()) << "closing unloads the library";
            EXPECT_EQ(Count("KestUsbClose"), pressed.size() == 2 ? 1 : 0);
            EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('|').toStdString();
        }
    }
}

// A close during a run stops it and is refused: the window closes once the run is over.
// A close after that, or one given when the run has ended, closes at once.
TEST_F(WindowClose, OnlyACloseDuringARunIsRefused)
{
    for (Press how : {Press::Click, Press::Accessible}) {
        SCOPED_TRACE(NameOf(how));
        StartShown("chip0.sectors = 8\nchip0.bad_blocks =");
        PressButton("btnDLLLoad", how);
        PressButton("btnKestruneConnect", how);
        SelectFlash(0);
        Idle();
        bool closedDuringTheRun = true;
        bool runningAtTheClose = false;
        WhileHeld("KestFlashBlank", 1, [&] {
            runningAtTheClose = window->IsRunningOperation();
            closedDuringTheRun = window->close();
        });
        PressButton("btnFlashBlank", how);

        EXPECT_TRUE(runningAtTheClose);
        EXPECT_FALSE(closedDuringTheRun);
        EXPECT_EQ(dialogs.informations.size(), 1) << "the run ended with its message, as it would have";
        EXPECT_FALSE(window->isVisible()) << "the window closed once the run was over";
        EXPECT_FALSE(window->State().IsDLLOpen());
        EXPECT_EQ(Count("KestUsbClose"), 1);
        dialogs.informations.clear();
    }
}

}  // namespace
}  // namespace kest::test
