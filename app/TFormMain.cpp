/*
 * Builds the program's single fixed-size window and carries out the display side of the session
 * and of flash operations. Construction runs in a fixed order: the ActionList first, then every
 * action from kActions, then the group boxes whose buttons and check boxes are bound to those
 * actions, then the handlers, and last the tab order taken from the finished layout. The session
 * reaches the window through SetLabel, ResetFlashChoice and SelectedFlashIndex, which find widgets
 * by object name or through the radio group. A running operation reports through the progress and
 * message methods. RunBlocker brackets each run: it sets running_, controls_ and the blocked
 * actions, and its destructor restores them.
 */
#include "app/TFormMain.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTimer>

#include "app/ProgramIcon.h"
#include "app/ProgressLineBar.h"
#include "app/TabOrder.h"
#include "app/Text.h"
#include "app/UserDialogs.h"
#include "app/ValueLabel.h"
#include "driver/KestruneError.h"

namespace {

constexpr const char* kWindowCaption = "Marrowfen v1.42 Beta - Vek";
// The window cannot be resized, and every widget is placed in absolute pixels inside this size.
// For example, the progress bar at x 8 with width 777 ends at 785, which is within 793.
constexpr int kClientWidth = 793;
constexpr int kClientHeight = 581;

// One row of kActions: the object name that Action() looks up, the category, the caption (where &
// marks the mnemonic), the hint, and whether the action starts enabled.
struct ActionEntry {
    const char* name;
    const char* category;
    const char* caption;
    const char* hint;
    bool enabled;
};

// The command list, in its declared order.
constexpr ActionEntry kActions[] = {
    {"actDLLLoad", "DLL", "&Load DLL", "Load DLL", true},
    {"actDLLUnload", "DLL", "&Unload DLL", "Unload DLL", true},
    {"actKestruneConnect", "Kestrune", "&Connect", "Connect", true},
    {"actKestruneDisconnect", "Kestrune", "&Disconnect", "Disconnect", true},
    {"actPLDReset", "PLD", "&Reset PLD", "Reset PLD", true},
    {"actKestruneReset", "Kestrune", "&Reset", "Reset", true},
    {"actKestruneSetTimeOut", "Kestrune", "Set &Timeout", "Set Timeout", true},
    {"actPLDDevEnter", "PLD", "Dev&Enter", "DevEnter", true},
    {"actPLDDevExit", "PLD", "DevE&xit", "DevExit", true},
    {"actDevSetWriteVerify", "Device", "Write Verify", "", false},
    {"actFlashBlank", "Flash", "Blank Check", "Blank Check", false},
    {"actFlashEraseAll", "Flash", "Erase All", "Erase All", false},
    {"actFlashEraseSector", "Flash", "Erase Flash", "Erase Sector", false},
    {"actFlashRead", "Flash", "Read", "Read", false},
    {"actFlashProgram", "Flash", "Program", "Program", false},
    {"actFlashFlashReset", "Flash", "Flash Reset", "Flash Reset", false},
    {"actFlashGetDeviceSize", "Flash", "Get Size", "Get Size", false},
    {"actCounter", "Counter", "Start Counter", "", true},
    {"actSkipBadBlocks", "Flash", "Skip Bad Blocks", "", true},
    {"actRunStop", "Run", "Stop", "Stop the running operation at the next sector (Esc)", false},
    {"actFlashVerify", "Flash", "Verify", "Verify", false},
    {"actChipMap", "Flash", "Chip Map", "Chip Map", false},
    {"actFlashBadBlockScan", "Flash", "Scan", "Bad Block Scan", false},
    {"actExportImage", "Tools", "Export Image…", "Export a dump as a data-only or spare-only image", true},
    {"actViewDump", "Tools", "View Dump…", "Look into a dump page by page, without a programmer", true},
};

// The object name matters because later findChild lookups, such as the one for gbxTools, search by
// it. The geometry is relative to the parent.
QGroupBox* MakeGroup(QWidget* parent, const char* name, const char* caption, QRect place)
{
    auto* group = new QGroupBox(QString::fromLatin1(caption), parent);
    group->setObjectName(QString::fromLatin1(name));
    group->setGeometry(place);
    return group;
}

// The geometry is relative to the group box, not to the window.
QPushButton* MakeButton(QWidget* group, const char* name, QRect place)
{
    auto* button = new QPushButton(group);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(place);
    button->setAutoDefault(false);
    return button;
}

// A caption and its bold value label on one row, the caption right-aligned against the value.
void AddValueRow(QWidget* group, const char* caption, const char* valueName, const char* initial, int top,
                 int captionLeft, int captionWidth, int valueWidth)
{
    // The caption takes the value's object name plus "Caption", which is the name the Flash info
    // loop searches for later.
    auto* captionLabel = new QLabel(QString::fromLatin1(caption), group);
    captionLabel->setObjectName(QString::fromLatin1(valueName) + QStringLiteral("Caption"));
    captionLabel->setGeometry(captionLeft, top, captionWidth, 18);
    captionLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    // The value keeps the value name itself, so SetLabel can find it and rewrite the initial
    // placeholder text.
    auto* value = new ValueLabel(captionLabel->text(), QString::fromLatin1(initial), group);
    value->setObjectName(QString::fromLatin1(valueName));
    // The value starts 6 px right of the caption. With captionLeft 8 and width 110 it starts at
    // 124, and a width of 126 ends it at 250, inside a group 258 wide.
    value->setGeometry(captionLeft + captionWidth + 6, top, valueWidth, 18);
    QFont bold = value->font();
    bold.setBold(true);
    value->setFont(bold);
}

}  // namespace

// state_ is declared before session_, so it is constructed first and already exists when session_
// is handed a reference to it. The window flags leave out a maximise button, which matches the
// fixed size.
TFormMain::TFormMain(UserDialogs& dialogs, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      dialogs_(dialogs),
      session_(state_, *this)
{
    setObjectName(QStringLiteral("FormMain"));
    setWindowTitle(QString::fromLatin1(kWindowCaption));
    setWindowIcon(ProgramIcon());
    setFixedSize(kClientWidth, kClientHeight);
    // The list must exist before BuildActions and BuildControls, which add to it and bind to it.
    // Errors it reports go to the same dialog as every other error.
    actions_ = new ActionList(this, [this](const std::string& message) { ReportError(message); });
    BuildActions();
    BuildControls();
    BindConnectionHandlers();
    BindDeviceControlHandlers();
    BindFlashCommandHandlers();
    BindFlashOperationHandlers();
    BindCounterHandlers();
    BindVerifyAndMapHandlers();
    // This runs last because it orders only the focusable widgets that exist at this moment.
    OrderTabsByLayout(this);
}

TFormMain::~TFormMain() = default;

void TFormMain::BuildActions()
{
    for (const ActionEntry& entry : kActions)
        actions_->Add(entry.name, entry.category, QString::fromUtf8(entry.caption), QString::fromUtf8(entry.hint),
                      entry.enabled);
    // The action starts checked, in step with cbxFlashVerifyWrite_, which BuildControls also
    // creates checked.
    QAction* writeVerify = Action("actDevSetWriteVerify");
    writeVerify->setCheckable(true);
    writeVerify->setChecked(true);
}

// Looks up an action added by BuildActions. A name missing from kActions trips the assertion in
// debug builds.
QAction* TFormMain::Action(const char* name) const
{
    QAction* action = actions_->Find(QString::fromLatin1(name));
    Q_ASSERT(action != nullptr);
    return action;
}

void TFormMain::BuildControls()
{
    QGroupBox* dll = MakeGroup(this, "gbxDLL", "DLL", {20, 20, 129, 129});
    actions_->BindButton(MakeButton(dll, "btnDLLLoad", {16, 30, 97, 33}), Action("actDLLLoad"));
    actions_->BindButton(MakeButton(dll, "btnDLLUnload", {16, 78, 97, 33}), Action("actDLLUnload"));

    QGroupBox* kestrune = MakeGroup(this, "gbxKestrune", "Kestrune", {20, 167, 129, 130});
    actions_->BindButton(MakeButton(kestrune, "btnKestruneConnect", {16, 30, 97, 33}), Action("actKestruneConnect"));
    actions_->BindButton(MakeButton(kestrune, "btnKestruneDisconnect", {16, 78, 97, 33}),
                         Action("actKestruneDisconnect"));

    rgrpSelFlash_ = MakeGroup(this, "rgrpSelFlash", "Selected flash", {20, 315, 129, 60});
    flashChoice_ = new QButtonGroup(rgrpSelFlash_);
    const char* flashItems[] = {"Flash 0", "Flash 1"};
    // The button ids are 0 and 1, so checkedId and SelectedFlashIndex answer 0, 1, or -1 when
    // nothing is checked.
    for (int index = 0; index < 2; ++index) {
        auto* item = new QRadioButton(QString::fromLatin1(flashItems[index]), rgrpSelFlash_);
        item->setObjectName(QStringLiteral("rbtFlash%1").arg(index));
        item->setGeometry(12, 18 + index * 19, 105, 19);
        flashChoice_->addButton(item, index);
    }
    // Every change of the checked item counts, whether a click, the arrow keys or an
    // assistive tool's "Toggle" (which sends no click) made it; the unchecked side of
    // the change is no selection.
    connect(flashChoice_, &QButtonGroup::idToggled, this, [this](int index, bool checked) {
        if (checked)
            rgrpSelFlashClick(index);
    });
    // The choice stays disabled until the session calls ResetFlashChoice(true).
    rgrpSelFlash_->setEnabled(false);

    QGroupBox* info = MakeGroup(this, "gbxInfo", "Info", {167, 20, 258, 181});
    // The rows stand 24 px apart, starting at 24, so the sixth row, at 144, ends at 162 inside the
    // 181 px group.
    AddValueRow(info, "Device Count:", "lblDeviceCount", "??", 24, 8, 110, 126);
    AddValueRow(info, "DLL Version:", "lblDLLVersion", "??.??", 48, 8, 110, 126);
    AddValueRow(info, "Driver Version:", "lblDriverVersion", "??.??", 72, 8, 110, 126);
    AddValueRow(info, "PLD status:", "lblPLDStatus", "????", 96, 8, 110, 126);
    AddValueRow(info, "Loader Version:", "lblLoaderVersion", "????", 120, 8, 110, 126);
    AddValueRow(info, "PLD ID:", "lblPldId", "????", 144, 8, 110, 126);

    QGroupBox* misc = MakeGroup(this, "gbxMisc", "Misc", {167, 217, 258, 178});
    actions_->BindButton(MakeButton(misc, "btnPLDReset", {16, 30, 105, 33}), Action("actPLDReset"));
    actions_->BindButton(MakeButton(misc, "btnKestruneReset", {16, 78, 105, 33}), Action("actKestruneReset"));
    actions_->BindButton(MakeButton(misc, "btnKestruneSetTimeOut", {16, 126, 105, 33}),
                         Action("actKestruneSetTimeOut"));
    actions_->BindButton(MakeButton(misc, "btnPLDDevEnter", {137, 30, 105, 33}), Action("actPLDDevEnter"));
    actions_->BindButton(MakeButton(misc, "btnPLDDevExit", {137, 78, 105, 33}), Action("actPLDDevExit"));

    QGroupBox* counter = MakeGroup(this, "gbxCounter", "PostBus Counter", {172, 409, 248, 124});
    actions_->BindButton(MakeButton(counter, "btnCounter", {12, 46, 97, 33}), Action("actCounter"));
    // Here the caption sits right of the Counter button: 112 + 52 + 6 puts the value at 170, and
    // its width of 76 ends at 246, inside the group's 248.
    AddValueRow(counter, "Status:", "lblCntStatus", "Ready", 22, 112, 52, 76);
    AddValueRow(counter, "Times:", "lblCnt", "0", 46, 112, 52, 76);
    AddValueRow(counter, "Time:", "lblTiming", "0", 70, 112, 52, 76);
    AddValueRow(counter, "Value:", "lblValue", "0", 94, 112, 52, 76);

    QGroupBox* flashInfo = MakeGroup(this, "gboxFlash", "Flash info", {453, 20, 316, 181});
    // Chip names run up to 100 characters: their rows leave room for a second line.
    AddValueRow(flashInfo, "Flash ID:", "lblFlashID", "??", 24, 8, 130, 166);
    AddValueRow(flashInfo, "Flash full name:", "lblFlashFullName", "??", 50, 8, 130, 166);
    AddValueRow(flashInfo, "Flash product name:", "lblFlashProdName", "??", 88, 8, 130, 166);
    AddValueRow(flashInfo, "Flash supported:", "lblFlashSupported", "??", 126, 8, 130, 166);
    AddValueRow(flashInfo, "Productor supported:", "lblFlashProductorSupported", "??", 152, 8, 130, 166);
    // The two name rows grow to 34 px and wrap. The row tops 50, 88 and 126 leave 38 px for each.
    // Top alignment keeps the caption level with the first line of the value.
    for (const char* name : {"lblFlashFullName", "lblFlashProdName"}) {
        auto* label = flashInfo->findChild<QLabel*>(QString::fromLatin1(name));
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->resize(label->width(), 34);
        auto* caption = flashInfo->findChild<QLabel*>(QString::fromLatin1(name) + QStringLiteral("Caption"));
        caption->setAlignment(Qt::AlignRight | Qt::AlignTop);
    }

    QGroupBox* operations = MakeGroup(this, "gbxFlashOperations", "Flash Operations", {453, 217, 316, 178});
    actions_->BindButton(MakeButton(operations, "btnFlashGetDeviceSize", {12, 30, 92, 33}),
                         Action("actFlashGetDeviceSize"));
    actions_->BindButton(MakeButton(operations, "btnFlashRead", {112, 30, 92, 33}), Action("actFlashRead"));
    actions_->BindButton(MakeButton(operations, "btnFlashEraseSector", {212, 30, 92, 33}),
                         Action("actFlashEraseSector"));
    actions_->BindButton(MakeButton(operations, "btnFlashFlashReset", {12, 78, 92, 33}),
                         Action("actFlashFlashReset"));
    actions_->BindButton(MakeButton(operations, "btnFlashProgram", {112, 78, 92, 33}), Action("actFlashProgram"),
                         QStringLiteral("Write"));
    actions_->BindButton(MakeButton(operations, "btnFlashBlank", {212, 78, 92, 33}), Action("actFlashBlank"));
    // Both boxes start checked. RunBlocker copies their state into controls_ when a run begins.
    cbxFlashVerifyWrite_ = new QCheckBox(operations);
    cbxFlashVerifyWrite_->setObjectName(QStringLiteral("cbxFlashVerifyWrite"));
    cbxFlashVerifyWrite_->setGeometry(14, 132, 120, 22);
    cbxFlashVerifyWrite_->setChecked(true);
    actions_->BindCheckBox(cbxFlashVerifyWrite_, Action("actDevSetWriteVerify"));
    cbxSkipBadBlocks_ = new QCheckBox(operations);
    cbxSkipBadBlocks_->setObjectName(QStringLiteral("cbxSkipBadBlocks"));
    cbxSkipBadBlocks_->setGeometry(184, 132, 124, 22);
    cbxSkipBadBlocks_->setChecked(true);
    actions_->BindCheckBox(cbxSkipBadBlocks_, Action("actSkipBadBlocks"));
    // A run on its worker thread reads the boxes through these, as they are when it asks.
    connect(cbxFlashVerifyWrite_, &QCheckBox::toggled, this, [this](bool on) { controls_.writeVerify = on; });
    connect(cbxSkipBadBlocks_, &QCheckBox::toggled, this, [this](bool on) { controls_.skipBadBlocks = on; });

    progressBar_ = new ProgressLineBar(this);
    progressBar_->setObjectName(QStringLiteral("ProgressBar1"));
    progressBar_->setGeometry(8, 552, 777, 21);
    // The range 0 to 100 holds only until SetProgressRange sets the range for an operation.
    progressBar_->setRange(0, 100);
    progressBar_->setValue(0);
    progressBar_->setTextVisible(false);

    // BuildTools must come first, because it is the only place the gbxTools group could come from.
    // The lookup that follows would otherwise give BuildToolButtons a null group.
    BuildTools();
    BuildToolButtons(findChild<QGroupBox*>(QStringLiteral("gbxTools")));
}

void TFormMain::BuildToolButtons(QGroupBox* tools)
{
    actions_->BindButton(MakeButton(tools, "btnFlashVerify", {112, 30, 92, 33}), Action("actFlashVerify"));
    actions_->BindButton(MakeButton(tools, "btnChipMap", {212, 30, 92, 33}), Action("actChipMap"));
    actions_->BindButton(MakeButton(tools, "btnExportImage", {12, 74, 192, 33}), Action("actExportImage"));
    // Each Bind call comes straight after its button is bound to the action.
    BindExportImageHandlers();
    actions_->BindButton(MakeButton(tools, "btnViewDump", {212, 74, 92, 33}), Action("actViewDump"));
    BindViewDumpHandlers();
}

void TFormMain::ReportError(const std::string& message)
{
    // The message gets a full stop, and CR LF pairs become single newlines, so the dialog shows
    // each line break once.
    QString text = ToQt(kest::WithFullStop(message));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    dialogs_.Error(this, text);
}

void TFormMain::SetLabel(std::string_view name, const std::string& text)
{
    // A string_view need not end in a terminator, so the length is passed explicitly instead of
    // relying on data() alone.
    auto* label = findChild<QLabel*>(QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())));
    Q_ASSERT(label != nullptr);
    if (label != nullptr)
        label->setText(ToQt(text));
}

void TFormMain::ResetFlashChoice(bool enabled)
{
    // An exclusive group never lets its last item go; clearing needs it open for a moment.
    flashChoice_->setExclusive(false);
    // Unchecking sends idToggled with checked false, and the handler in BuildControls ignores
    // that, so clearing counts as no selection.
    for (QAbstractButton* item : flashChoice_->buttons())
        item->setChecked(false);
    flashChoice_->setExclusive(true);
    rgrpSelFlash_->setEnabled(enabled);
}

int TFormMain::SelectedFlashIndex() const
{
    // Returns -1 when no item is checked, for example right after ResetFlashChoice.
    return flashChoice_->checkedId();
}

void TFormMain::ShowFlashChoice(int index)
{
    // Blocking the group's signals keeps idToggled from reaching rgrpSelFlashClick, so showing a
    // choice is not taken as the user making one.
    QSignalBlocker quiet(flashChoice_);
    // An index without a button, such as -1, gives null and falls through to clearing both items.
    if (QAbstractButton* item = flashChoice_->button(index)) {
        item->setChecked(true);
        return;
    }
    flashChoice_->setExclusive(false);
    for (QAbstractButton* item : flashChoice_->buttons())
        item->setChecked(false);
    flashChoice_->setExclusive(true);
}

bool TFormMain::WriteVerifyChecked() const
{
    return cbxFlashVerifyWrite_->isChecked();
}

bool TFormMain::SkipBadBlocksChecked() const
{
    return cbxSkipBadBlocks_->isChecked();
}

void TFormMain::SetProgressRange(int maximum)
{
    HeardFromRun();
    // A range of nothing would turn the bar into a busy indicator.
    progressBar_->setRange(0, std::max(maximum, 1));
    ShowProgress(0);
}

void TFormMain::StepProgress()
{
    HeardFromRun();
    // Steps past the maximum are dropped, so the position never leaves the bar's range.
    if (progressPosition_ >= progressBar_->maximum())
        return;
    ++progressPosition_;
    // The bar repaints itself at once on every visible change, and one picture of it costs
    // about a tenth of a sector read at device speed; ten pictures a second keep it moving
    // while the run keeps nearly all of its time for the chip.
    constexpr qint64 kFrameMilliseconds = 100;
    // For a maximum of 1000 with steps arriving every millisecond, the bar repaints about every
    // 100 steps. The step that reaches 1000 is always shown, so the bar ends full.
    if (progressPosition_ == progressBar_->maximum() || progressShown_.elapsed() >= kFrameMilliseconds)
        ShowProgress(progressPosition_);
}

void TFormMain::ResetProgress()
{
    ShowProgress(0);
}

// Restarting progressShown_ here means StepProgress's 100 ms interval is counted from the last
// repaint.
void TFormMain::ShowProgress(int position)
{
    progressPosition_ = position;
    progressBar_->setValue(position);
    progressShown_.start();
}

void TFormMain::ProcessEvents()
{
    // Lets the window handle pending events, such as repaints, Stop or Esc, while the caller keeps
    // control.
    QCoreApplication::processEvents();
}

void TFormMain::ShowMessage(const std::string& text)
{
    // A run's message is its end for the user: Stop has nothing left to stop, and the
    // line under the box shows where the run ended, not a time left.
    if (running_) {
        stopUsable_ = false;
        Action("actRunStop")->setEnabled(false);
        runTicker_->stop();
        EndBusyBar();
        if (runStatus_) {
            runStatus_->Ended(std::nullopt, RunStatusLine::Clock::now());
            ShowRunStatus();
        }
    }
    dialogs_.Information(this, ToQt(text));
}

void TFormMain::closeEvent(QCloseEvent* event)
{
    // During a run the close is put off: Stop is requested when it can be, and closeAfterRun_
    // marks the window to close once the run is over.
    if (running_) {
        if (stopUsable_)
            RequestStop();
        closeAfterRun_ = true;
        event->ignore();
        return;
    }
    // Closing unloads the library first. If it is still open afterwards, the window stays open.
    actions_->Invoke(Action("actDLLUnload"));
    if (state_.IsDLLOpen())
        event->ignore();
    else
        event->accept();
}

// The enabled state of the flash choice is captured in the initialiser, before the body disables
// it, so the destructor can restore what the session had set.
TFormMain::RunBlocker::RunBlocker(TFormMain& window, RunStyle style)
    : window_(window), flashChoiceWasEnabled_(window.rgrpSelFlash_->isEnabled())
{
    // The chip is recorded before the choice is locked, so the run keeps working on the chip that
    // was selected when it started.
    window_.runFlashIndex_ = window_.SelectedFlashIndex();
    window_.running_ = true;
    window_.runStyle_ = style;
    // Clearing stop keeps a Stop from an earlier run from ending this one at its first check.
    window_.controls_.stop = false;
    // The worker starts from the boxes as they are now; the toggled handlers keep these values
    // current during the run.
    window_.controls_.writeVerify = window_.cbxFlashVerifyWrite_->isChecked();
    window_.controls_.skipBadBlocks = window_.cbxSkipBadBlocks_->isChecked();
    window_.stopUsable_ = style.stoppable;
    window_.runStatus_.emplace(RunStatusLine::Clock::now(), style.caption);
    QAction* stop = window_.Action("actRunStop");
    // Every action is blocked except the two option boxes and Stop. Stop is then enabled only for
    // a stoppable style.
    window_.actions_->SetBlocked(true,
                                 {window_.Action("actDevSetWriteVerify"), window_.Action("actSkipBadBlocks"), stop});
    stop->setEnabled(style.stoppable);
    window_.rgrpSelFlash_->setEnabled(false);
    window_.runTicker_->start();
    emit window_.RunStarted();
}

// Undoes the constructor in reverse. running_ is cleared just before RunEnded, so slots connected
// to that signal already see an idle window.
TFormMain::RunBlocker::~RunBlocker()
{
    window_.runTicker_->stop();
    window_.EndBusyBar();
    window_.runStatus_.reset();
    // The run's text on the bar is hidden and its format cleared, so the next run starts with a
    // plain bar.
    window_.progressBar_->setTextVisible(false);
    window_.progressBar_->setFormat(QString());
    window_.rgrpSelFlash_->setEnabled(flashChoiceWasEnabled_);
    window_.actions_->SetBlocked(false);
    window_.stopUsable_ = false;
    window_.running_ = false;
    emit window_.RunEnded();
}
