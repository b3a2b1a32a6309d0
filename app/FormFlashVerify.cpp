#include "app/FormFlashVerify.h"

#include <QCheckBox>

#include "app/UserDialogs.h"

namespace {

// As "Flash Write", with the file-start box between "Select File" and the bottom row.
const DumpRangeDialog::Layout kFlashVerifyLayout{
    "frmFlashVerify", "Flash Verify", {330, 200}, "Byte to Verify (decimal)",
    {16, 34, 121, 23}, {153, 34, 121, 23},
    "actReadFromFile", {"btnSelectFile", {153, 70, 121, 28}},
    {"btnOk", {16, 154, 90, 28}}, "OK",
    {"btnCancel", {184, 154, 90, 28}},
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
}

bool TfrmFlashVerify::FileStartsAtFirstSector() const
{
    return cbxFileStartsAtFirstSector->isChecked();
}

QString TfrmFlashVerify::ChooseFile(UserDialogs& dialogs)
{
    return dialogs.OpenFileName(this);
}
