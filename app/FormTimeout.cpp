/*
 * Builds a fixed-size dialog with two integer fields and an OK/Cancel pair, all wired through one
 * ActionList. The constructor creates the list, then BuildControls adds the actions "actOk" and
 * "actCancel" and binds them to buttons, then BindActions looks those actions up by name and
 * attaches their handlers, so BuildControls must run first. OK stays enabled only while both
 * fields hold non-negative 32-bit integers. The getters parse the field text on each call, and the
 * setters write the value back as decimal text.
 */
#include "app/FormTimeout.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/ActionList.h"
#include "app/IntegerText.h"

namespace {

constexpr int kClientWidth = 252;
constexpr int kClientHeight = 127;

// The caption label sits directly above its field at the same left edge: the label spans y 18 to
// 34 and the field y 36 to 59, both 73 wide. The label's object name is the field's name plus
// "Label", for example "edtRxLabel".
QLineEdit* MakeLabelledField(QWidget* parent, const char* name, const char* caption, int left)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(QString::fromLatin1(name));
    field->setGeometry(left, 36, 73, 23);

    auto* label = new QLabel(QString::fromLatin1(caption), parent);
    label->setObjectName(QString::fromLatin1(name) + QStringLiteral("Label"));
    label->setGeometry(left, 18, 73, 16);
    // With the buddy set, the label's mnemonic moves focus to the field.
    label->setBuddy(field);
    return field;
}

QPushButton* MakeButton(QWidget* parent, const char* name, int left)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    // Both buttons share one row at y 80, each 75 by 25; only the left edge differs.
    button->setGeometry(left, 80, 75, 25);
    return button;
}

}  // namespace

TfrmTimeout::TfrmTimeout(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("frmTimeout"));
    setWindowTitle(QStringLiteral("Timeout settings"));
    // The client size is fixed at 252 by 127; the size hint stops the frame from offering a
    // resize.
    setFixedSize(kClientWidth, kClientHeight);
    // Its handlers raise nothing, so there is nothing for the list to report.
    ActionList1 = new ActionList(this, nullptr);
    ActionList1->setObjectName(QStringLiteral("ActionList1"));
    BuildControls();
    BindActions();
}

void TfrmTimeout::BuildControls()
{
    // Left edges 32 and 147 put the two fields side by side, lined up over the two buttons at 31
    // and 146.
    edtRx = MakeLabelledField(this, "edtRx", "Rx timeout", 32);
    edtTx = MakeLabelledField(this, "edtTx", "Tx timout", 147);

    QAction* ok = ActionList1->Add("actOk", "", QStringLiteral("OK"), QString(), true);
    QAction* cancel = ActionList1->Add("actCancel", "", QStringLiteral("Cancel"), QString(), true);
    QPushButton* button1 = MakeButton(this, "Button1", 31);
    // As the default button, OK is the one Enter presses.
    button1->setDefault(true);
    ActionList1->BindButton(button1, ok);
    // Esc and the window frame reject the dialog on their own, which is Cancel too.
    ActionList1->BindButton(MakeButton(this, "Button2", 146), cancel);
}

void TfrmTimeout::BindActions()
{
    // Find must receive exactly the names given to Add in BuildControls; the update lambda decides
    // whether OK is enabled.
    ActionList1->SetHandlers(ActionList1->Find(QStringLiteral("actOk")), [this] { actOkExecute(); },
                             [this] { return actOkUpdate(); });
    ActionList1->SetHandlers(ActionList1->Find(QStringLiteral("actCancel")), [this] { actCancelExecute(); },
                             [] { return true; });
}

std::int32_t TfrmTimeout::RxTimeout() const
{
    // Read this only after OK, when actOkUpdate has held; otherwise the text may not parse and
    // ReadInt32 throws.
    return ReadInt32(edtRx->text());
}

void TfrmTimeout::SetRxTimeout(std::int32_t value)
{
    edtRx->setText(QString::number(value));
}

std::int32_t TfrmTimeout::TxTimeout() const
{
    return ReadInt32(edtTx->text());
}

void TfrmTimeout::SetTxTimeout(std::int32_t value)
{
    edtTx->setText(QString::number(value));
}

void TfrmTimeout::actOkExecute()
{
    accept();
}

bool TfrmTimeout::actOkUpdate() const
{
    // Unparsable text counts as -1, so one comparison rejects both non-integers and negatives; 0
    // passes. For example, "250" with an empty Tx field gives 250 >= 0 but -1 < 0, so OK is
    // disabled.
    return Int32OrMinusOne(edtRx->text()) >= 0 && Int32OrMinusOne(edtTx->text()) >= 0;
}

void TfrmTimeout::actCancelExecute()
{
    reject();
}
