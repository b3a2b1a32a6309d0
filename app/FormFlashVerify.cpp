/*
 * Builds the Flash Verify dialog on the shared range-and-file dialog, adding three controls. One
 * says the file starts at the range's first sector. One is a bit-error allowance per page. One
 * compares within the dump's ECC, and ticking it disables the allowance field and excuses it from
 * validation.
 */
#include "app/FormFlashVerify.h"

#include <QCheckBox>
#include <QLineEdit>

#include "app/FlashDialogParts.h"
#include "app/IntegerText.h"
#include "app/UserDialogs.h"

namespace {

// As "Flash Write", with the file-start box and the bit-error field between "Select
// File" and the bottom row.
const DumpRangeDialog::Layout kFlashVerifyLayout{
    "frmFlashVerify", "Flash Verify", {330, 250}, "Byte to Verify (decimal)",
    {16, 34, 121, 23}, {153, 34, 121, 23},
    "actReadFromFile", {"btnSelectFile", {153, 70, 121, 28}},
    {"btnOk", {16, 204, 90, 28}}, "OK",
    {"btnCancel", {184, 204, 90, 28}},
};

}  // namespace

TfrmFlashVerify::TfrmFlashVerify(UserDialogs& dialogs, QWidget* parent)
    : DumpRangeDialog(kFlashVerifyLayout, dialogs, parent)
{
    cbxFileStartsAtFirstSector = new QCheckBox(QStringLiteral("File starts at the first sector"), this);
    cbxFileStartsAtFirstSector->setObjectName(QStringLiteral("cbxFileStartsAtFirstSector"));
    cbxFileStartsAtFirstSector->setGeometry(16, 114, 300, 22);
    cbxFileStartsAtFirstSector->setToolTip(
        QStringLiteral("Tick for a dump read from a later address: its first bytes are the range's first sector."));
    edtBitflipsPerPage = MakeLabelledField(this, "edtBitflipsPerPage", "Bit errors allowed per page", {16, 164, 121, 23});
    // Starts at 0, which means a strict comparison.
    edtBitflipsPerPage->setText(QStringLiteral("0"));
    edtBitflipsPerPage->setToolTip(QStringLiteral(
        "A page whose data and spare differ in at most this many bits counts as matching, as ECC corrects it. "
        "0 compares strictly."));
    cbxWithinEcc = new QCheckBox(QStringLiteral("Within the dump's ECC"), this);
    cbxWithinEcc->setObjectName(QStringLiteral("cbxWithinEcc"));
    cbxWithinEcc->setGeometry(153, 164, 170, 23);
    cbxWithinEcc->setToolTip(QStringLiteral(
        "A sector counts as matching when chip and file agree once both are decoded by the ECC found in the file: "
        "they differ only by flips the code corrects."));
    // The code decides sector by sector; a page allowance beside it would say something else.
    connect(cbxWithinEcc, &QCheckBox::toggled, edtBitflipsPerPage, &QWidget::setDisabled);
}

bool TfrmFlashVerify::WithinEcc() const
{
    return cbxWithinEcc->isChecked();
}

std::uint32_t TfrmFlashVerify::BitflipsPerPage() const
{
    // `OwnFieldsValid` enables Ok only for a value of 0 or more, so the cast keeps the number
    // unchanged.
    return static_cast<std::uint32_t>(ReadInt32(edtBitflipsPerPage->text()));
}

bool TfrmFlashVerify::OwnFieldsValid() const
{
    // While the ECC box is ticked, the allowance field is disabled and any text in it is ignored.
    return WithinEcc() || Int32OrMinusOne(edtBitflipsPerPage->text()) >= 0;
}

bool TfrmFlashVerify::FileStartsAtFirstSector() const
{
    return cbxFileStartsAtFirstSector->isChecked();
}

QString TfrmFlashVerify::ChooseFile(UserDialogs& dialogs)
{
    // An open-file dialog, because verify compares against a dump that already exists.
    return dialogs.OpenFileName(this);
}
