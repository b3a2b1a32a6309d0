// What a screen reader and a keyboard user meet: named values and a Tab order that
// follows the layout.
#include <QAccessible>
#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QPushButton>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "WindowFixture.h"
#include "app/TabOrder.h"

namespace kest::test {
namespace {

class Accessibility : public WindowFixture {
protected:
    QAccessibleInterface* Accessible(const char* name)
    {
        auto* label = window->findChild<QLabel*>(QString::fromLatin1(name));
        return label ? QAccessible::queryAccessibleInterface(label) : nullptr;
    }

    // The window's Tab stops in the order Tab visits them, from the first one.
    std::vector<QString> TabChain()
    {
        std::vector<QString> chain;
        QWidget* widget = window.get();
        while ((widget = widget->nextInFocusChain()) != window.get()) {
            if ((widget->focusPolicy() & Qt::TabFocus) != 0)
                chain.push_back(widget->objectName());
        }
        return chain;
    }
};

TEST_F(Accessibility, ValueLabelsAreNamedByTheirCaptionAndCarryTheirValue)
{
    Start();
    const std::pair<const char*, const char*> labels[] = {
        {"lblDeviceCount", "Device Count"},
        {"lblDLLVersion", "DLL Version"},
        {"lblDriverVersion", "Driver Version"},
        {"lblPLDStatus", "PLD status"},
        {"lblLoaderVersion", "Loader Version"},
        {"lblPldId", "PLD ID"},
        {"lblCntStatus", "Status"},
        {"lblCnt", "Times"},
        {"lblTiming", "Time"},
        {"lblValue", "Value"},
        {"lblFlashID", "Flash ID"},
        {"lblFlashFullName", "Flash full name"},
        {"lblFlashProdName", "Flash product name"},
        {"lblFlashSupported", "Flash supported"},
        {"lblFlashProductorSupported", "Productor supported"},
    };
    Invoke("actDLLLoad");
    for (const auto& [name, caption] : labels) {
        QAccessibleInterface* accessible = Accessible(name);
        ASSERT_NE(accessible, nullptr) << name;
        EXPECT_EQ(accessible->role(), QAccessible::StaticText) << name;
        EXPECT_EQ(accessible->text(QAccessible::Name), caption) << name;
        EXPECT_EQ(accessible->text(QAccessible::Value), Label(name)) << name;
    }
    // The value follows the label as it changes.
    EXPECT_EQ(Accessible("lblDeviceCount")->text(QAccessible::Value), "1");
    EXPECT_EQ(Accessible("lblDeviceCount")->text(QAccessible::Description), "1");
}

TEST_F(Accessibility, EveryValueRowIsNamed)
{
    Start();
    // Rows added later are held to the same rule: the caption beside every value names it.
    int rows = 0;
    for (QLabel* caption : window->findChildren<QLabel*>()) {
        if (!caption->objectName().endsWith("Caption"))
            continue;
        ++rows;
        QString valueName = caption->objectName();
        valueName.chop(int(std::strlen("Caption")));
        auto* value = window->findChild<QLabel*>(valueName);
        ASSERT_NE(value, nullptr) << valueName.toStdString();
        QString expected = caption->text();
        expected.chop(1);  // its colon
        EXPECT_EQ(QAccessible::queryAccessibleInterface(value)->text(QAccessible::Name), expected);
    }
    EXPECT_GE(rows, 15);
}

TEST_F(Accessibility, TabVisitsTheControlsInLayoutOrder)
{
    Start();
    // Left column, middle column, right column; inside a group row by row. Controls
    // added later may fall in between.
    const std::vector<QString> expected = {
        "btnDLLLoad", "btnDLLUnload", "btnKestruneConnect", "btnKestruneDisconnect", "rbtFlash0", "rbtFlash1",
        "btnPLDReset", "btnPLDDevEnter", "btnKestruneReset", "btnPLDDevExit", "btnKestruneSetTimeOut",
        "btnCounter", "btnFlashGetDeviceSize", "btnFlashRead", "btnFlashEraseSector", "btnFlashFlashReset",
        "btnFlashProgram", "btnFlashBlank", "cbxFlashVerifyWrite", "cbxSkipBadBlocks",
    };
    const std::vector<QString> chain = TabChain();
    std::vector<QString> seen;
    for (const QString& name : chain) {
        if (std::find(expected.begin(), expected.end(), name) != expected.end())
            seen.push_back(name);
    }
    EXPECT_EQ(seen, expected);
    // Every command control is a Tab stop, once.
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
        EXPECT_EQ(std::count(chain.begin(), chain.end(), button->objectName()), 1)
            << button->objectName().toStdString();
}

TEST_F(Accessibility, TheSpaceKeyRunsTheFocusedCommand)
{
    Start();
    auto* load = window->findChild<QPushButton*>("btnDLLLoad");
    ASSERT_NE(load, nullptr);
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent key(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QApplication::sendEvent(load, &key);
    }
    Idle();
    EXPECT_EQ(Label("lblDeviceCount"), "1");
    EXPECT_TRUE(IsEnabled("actKestruneConnect"));
}

// A window built against its layout: the right column first, a grid filled column by
// column, a group a little out of line with the one above it, buttons of two heights.
TEST(TabOrder, FollowsColumnsThenRowsWhateverTheCreationOrder)
{
    QWidget window;
    auto group = [&](QRect place) {
        auto* box = new QGroupBox(&window);
        box->setGeometry(place);
        return box;
    };
    auto button = [](QWidget* parent, const char* name, QRect place) {
        auto* created = new QPushButton(parent);
        created->setObjectName(QString::fromLatin1(name));
        created->setGeometry(place);
    };
    QGroupBox* right = group({300, 10, 100, 100});
    button(right, "right", {10, 20, 80, 30});
    QGroupBox* grid = group({150, 10, 120, 100});
    button(grid, "gridB1", {10, 60, 50, 30});
    button(grid, "gridA2", {65, 20, 50, 24});  // shorter, same row as gridA1
    button(grid, "gridA1", {10, 20, 50, 30});
    button(grid, "gridB2", {65, 60, 50, 30});
    QGroupBox* below = group({155, 120, 110, 50});  // a little out of line, same column
    button(below, "below", {10, 10, 80, 30});
    QGroupBox* left = group({10, 10, 120, 160});
    button(left, "leftLower", {10, 100, 80, 30});
    button(left, "leftUpper", {10, 20, 80, 30});
    button(&window, "loose", {10, 200, 80, 30});  // no group: the left column's last stop

    OrderTabsByLayout(&window);

    std::vector<QString> chain;
    QWidget* first = window.findChild<QWidget*>("leftUpper");
    QWidget* widget = first;
    do {
        if (!widget->objectName().isEmpty())
            chain.push_back(widget->objectName());
        widget = widget->nextInFocusChain();
    } while (widget != first && chain.size() < 20);
    EXPECT_EQ(chain, (std::vector<QString>{"leftUpper", "leftLower", "loose", "gridA1", "gridA2", "gridB1",
                                           "gridB2", "below", "right"}));
}

// A screen reader asks about the window all the time, and each question wakes its loop.
// The idle pass, whose rules ask the driver, runs at most once per spacing however
// often the loop wakes.
TEST_F(Accessibility, AClientThatKeepsAskingDoesNotMakeTheWindowHammerTheDriver)
{
    Start();
    LoadConnectSelect(0);
    ActionList& actions = window->Actions();
    ActionList::Clock::time_point now{};
    actions.SetClock([&now] { return now; });
    const auto productQueries = [this] {
        const std::vector<std::string> names = folder->JournalNames();
        return std::count(names.begin(), names.end(), "KestDevIsProdSupported");
    };
    const auto before = productQueries();
    const auto wakes = std::chrono::seconds(1) / std::chrono::milliseconds(1);
    for (int wake = 0; wake < wakes; ++wake) {
        QEvent question(QEvent::User);
        QCoreApplication::sendEvent(window.get(), &question);
        QCoreApplication::sendPostedEvents();
        now += std::chrono::milliseconds(1);
    }
    const auto passes = std::chrono::seconds(1) / ActionList::kIdlePassSpacing;
    EXPECT_EQ(productQueries() - before, passes * 7) << "seven rules ask the driver in each pass";
    EXPECT_TRUE(IsEnabled("actFlashRead"));
}

// Counts the enabled-state changes of every widget: the moments a screen reader is told
// that a control changed its state.
class EnabledChanges : public QObject {
public:
    EnabledChanges() { qApp->installEventFilter(this); }
    ~EnabledChanges() override { qApp->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::EnabledChange && watched->isWidgetType())
            ++count;
        return false;
    }
};

// Each announcement makes a listening screen reader ask again, which wakes the loop and
// brings the next idle pass: a pass that changes nothing must announce nothing.
TEST_F(Accessibility, AnIdlePassThatChangesNothingAnnouncesNothing)
{
    Start();
    LoadConnectSelect(0);
    EnabledChanges changes;
    for (int pass = 0; pass < 20; ++pass)
        Idle();
    const int whileNothingChanged = changes.count;
    Invoke("actKestruneDisconnect");
    Idle();

    EXPECT_EQ(whileNothingChanged, 0);
    EXPECT_GT(changes.count, 0) << "the buttons that grey out are announced";
}

}  // namespace
}  // namespace kest::test
