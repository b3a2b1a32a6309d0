/*
 * Asks for a start address and a number of sectors to erase. Ok stays disabled until both fields
 * read as integers of 0 or more, and the caller reads the values back through `Address` and
 * `SectorCount`.
 */
#include "app/FormEraseSector.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/ActionList.h"
#include "app/FlashDialogParts.h"
#include "app/IntegerText.h"

TfrmEraseSector::TfrmEraseSector(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("frmEraseSector"));
    setWindowTitle(QStringLiteral("Address to Erase"));
    setFixedSize(350, 150);
    // Its handlers raise nothing, so there is nothing for the list to report.
    ActionList1 = new ActionList(this, nullptr);
    ActionList1->setObjectName(QStringLiteral("ActionList1"));
    BuildControls();
}

void TfrmEraseSector::BuildControls()
{
    edtAddress = MakeLabelledField(this, "edtAddress", "Address (decimal)", {16, 52, 121, 23});

    auto* heading = new QLabel(QStringLiteral("Nr. Sectors to Erase"), this);
    heading->setObjectName(QStringLiteral("Label1"));
    heading->setGeometry(170, 14, 160, 16);
    // The caption gives the size of one sector in bytes, so the user can relate the count to the
    // address.
    edtNrSectors = MakeLabelledField(this, "edtNrSectors", "(1 Sector = 135168 bytes)", {170, 52, 121, 23});

    QAction* ok = ActionList1->Add("actOk", "", QStringLiteral("Ok"), QString(), true);
    QAction* cancel = ActionList1->Add("actCancel", "", QStringLiteral("Cancel"), QString(), true);
    ActionList1->BindButton(MakeDialogButton(this, "btnOk", {16, 104, 90, 28}), ok);
    ActionList1->BindButton(MakeDialogButton(this, "btnCancel", {241, 104, 90, 28}), cancel);
    // The update handler decides whether Ok is enabled, so `accept` is reachable only with both
    // fields valid.
    ActionList1->SetHandlers(ok, [this] { actOkExecute(); }, [this] { return actOkUpdate(); });
    // Cancel is always enabled.
    ActionList1->SetHandlers(cancel, [this] { actCancelExecute(); }, [] { return true; });
}

std::int32_t TfrmEraseSector::Address() const
{
    // Throws instead of returning a value when the text is not an integer; see the header.
    return ReadInt32(edtAddress->text());
}

void TfrmEraseSector::SetAddress(std::int32_t value)
{
    edtAddress->setText(QString::number(value));
}

std::int32_t TfrmEraseSector::SectorCount() const
{
    return ReadInt32(edtNrSectors->text());
}

void TfrmEraseSector::SetSectorCount(std::int32_t value)
{
    edtNrSectors->setText(QString::number(value));
}

void TfrmEraseSector::actOkExecute()
{
    accept();
}

// The sector count is checked like the address: a count below zero (or no number at
// all) would otherwise send the run across the whole range of sector indices.
bool TfrmEraseSector::actOkUpdate() const
{
    return Int32OrMinusOne(edtAddress->text()) >= 0 && Int32OrMinusOne(edtNrSectors->text()) >= 0;
}

void TfrmEraseSector::actCancelExecute()
{
    reject();
}
