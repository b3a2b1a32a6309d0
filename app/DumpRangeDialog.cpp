/*
 * Builds the dialog shared by Flash Read and Flash Write from a Layout table: two labelled number
 * fields and three buttons. Each button is driven by an action in ActionList1, and that action's
 * update rule enables it. A subclass supplies the layout and the file dialog: Flash Read asks for
 * a file to save, Flash Write for a file to open and adds two option boxes. Ok is enabled once
 * both fields read as numbers of 0 or more and a file has been chosen; Address and Size convert
 * the fields' text again when they are called.
 */
#include "app/DumpRangeDialog.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include "app/ActionList.h"
#include "app/FlashDialogParts.h"
#include "app/IntegerText.h"
#include "app/UserDialogs.h"

namespace {

// Fields side by side at the top; "Select File" and "Cancel" stacked at the right, "Ok" lower left.
const DumpRangeDialog::Layout kFlashReadLayout{
    "frmFlashRead", "Flash Read", {370, 150}, "Byte to Read (decimal)",
    {16, 34, 115, 23}, {147, 34, 115, 23},
    "actWriteToFile", {"btnSelectFile", {278, 30, 80, 28}},
    {"btnOk", {16, 104, 90, 28}}, "Ok",
    {"btnCancel", {278, 104, 80, 28}},
};

// Fields side by side at the top; "Select File" under the byte count; the two shortcut
// boxes below it; "OK" bottom left, "Cancel" bottom right.
const DumpRangeDialog::Layout kFlashWriteLayout{
    "frmFlashWrite", "Flash Write", {330, 216}, "Byte to Write (decimal)",
    {16, 34, 121, 23}, {153, 34, 121, 23},
    "actReadFromFile", {"Button1", {153, 70, 121, 28}},
    {"Button2", {16, 170, 90, 28}}, "OK",
    {"Button3", {184, 170, 90, 28}},
};

// Every box has the same left edge, width and height; the write layout puts them at 110 and 136,
// between Select File (ending at 98) and OK (at 170).
QCheckBox* MakeBox(QWidget* parent, const char* name, const char* caption, int top, const char* tip)
{
    auto* box = new QCheckBox(QString::fromLatin1(caption), parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(16, top, 300, 22);
    box->setToolTip(QString::fromLatin1(tip));
    return box;
}

}  // namespace

DumpRangeDialog::DumpRangeDialog(const Layout& layout, UserDialogs& dialogs, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), dialogs_(dialogs)
{
    setObjectName(QString::fromLatin1(layout.objectName));
    setWindowTitle(QString::fromLatin1(layout.caption));
    setFixedSize(layout.client);
    // Its handlers raise nothing, so there is nothing for the list to report.
    ActionList1 = new ActionList(this, nullptr);
    ActionList1->setObjectName(QStringLiteral("ActionList1"));
    // BuildControls binds buttons to ActionList1, so the list has to exist before it runs.
    BuildControls(layout);
}

void DumpRangeDialog::BuildControls(const Layout& layout)
{
    edtAddress = MakeLabelledField(this, "edtAddress", "Address (decimal)", layout.addressField);
    edtSize = MakeLabelledField(this, "edtSize", layout.sizeCaption, layout.sizeField);

    // Captions come from the actions; the buttons made below take them once they are bound.
    QAction* choose = ActionList1->Add(layout.chooseActionName, "", QStringLiteral("Select File"), QString(), true);
    QAction* ok = ActionList1->Add("actOk", "", QString::fromLatin1(layout.okCaption), QString(), true);
    QAction* cancel = ActionList1->Add("actCancel", "", QStringLiteral("Cancel"), QString(), true);
    ActionList1->BindButton(MakeDialogButton(this, layout.choose.name, layout.choose.place), choose);
    ActionList1->BindButton(MakeDialogButton(this, layout.ok.name, layout.ok.place), ok);
    ActionList1->BindButton(MakeDialogButton(this, layout.cancel.name, layout.cancel.place), cancel);
    // Select File and Cancel are always enabled; only Ok has a real rule.
    ActionList1->SetHandlers(choose, [this] { actChooseFileExecute(); }, [] { return true; });
    ActionList1->SetHandlers(ok, [this] { actOkExecute(); }, [this] { return actOkUpdate(); });
    ActionList1->SetHandlers(cancel, [this] { actCancelExecute(); }, [] { return true; });
}

std::int32_t DumpRangeDialog::Address() const
{
    return ReadInt32(edtAddress->text());
}

void DumpRangeDialog::SetAddress(std::int32_t value)
{
    edtAddress->setText(QString::number(value));
}

std::int32_t DumpRangeDialog::Size() const
{
    return ReadInt32(edtSize->text());
}

void DumpRangeDialog::SetSize(std::int32_t value)
{
    edtSize->setText(QString::number(value));
}

void DumpRangeDialog::actOkExecute()
{
    accept();
}

bool DumpRangeDialog::actOkUpdate() const
{
    // For example, Address "100" and Size "4096" still leave Ok disabled until a file has been
    // chosen.
    return Int32OrMinusOne(edtAddress->text()) >= 0 && Int32OrMinusOne(edtSize->text()) >= 0 && !fileName_.isEmpty();
}

void DumpRangeDialog::actCancelExecute()
{
    reject();
}

void DumpRangeDialog::actChooseFileExecute()
{
    // A cancelled choice keeps the file chosen before, if any.
    QString chosen = ChooseFile(dialogs_);
    // An empty answer is a cancelled choice and is ignored.
    if (!chosen.isEmpty())
        fileName_ = chosen;
}

TfrmFlashRead::TfrmFlashRead(UserDialogs& dialogs, QWidget* parent)
    : DumpRangeDialog(kFlashReadLayout, dialogs, parent)
{
}

QString TfrmFlashRead::ChooseFile(UserDialogs& dialogs)
{
    // A read creates the dump, so it asks where to save it.
    return dialogs.SaveFileName(this);
}

TfrmFlashWrite::TfrmFlashWrite(UserDialogs& dialogs, QWidget* parent)
    : DumpRangeDialog(kFlashWriteLayout, dialogs, parent)
{
    // The boxes are added after the base constructor has built the shared controls, in the gap the
    // write layout leaves for them.
    cbxSkipBlankSectors = MakeBox(this, "cbxSkipBlankSectors", "Skip blank sectors", 110,
                                  "A sector that is all 0xFF in the file is erased but not written.");
    cbxOnlyChangedSectors = MakeBox(this, "cbxOnlyChangedSectors", "Only changed sectors", 136,
                                    "Each sector is read first; one that already equals the file is left alone.");
}

bool TfrmFlashWrite::SkipBlankSectors() const
{
    return cbxSkipBlankSectors->isChecked();
}

bool TfrmFlashWrite::OnlyChangedSectors() const
{
    return cbxOnlyChangedSectors->isChecked();
}

QString TfrmFlashWrite::ChooseFile(UserDialogs& dialogs)
{
    // A write restores an existing dump, so it asks for a file to open.
    return dialogs.OpenFileName(this);
}
