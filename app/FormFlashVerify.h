#pragma once

#include "app/DumpRangeDialog.h"

class QCheckBox;

// "Flash Verify": the range to compare, the dump file to compare it with, and whether
// that file holds the range from its first byte instead of from the range's address.
class TfrmFlashVerify : public DumpRangeDialog {
    Q_OBJECT
public:
    explicit TfrmFlashVerify(UserDialogs& dialogs, QWidget* parent = nullptr);

    bool FileStartsAtFirstSector() const;

protected:
    QString ChooseFile(UserDialogs& dialogs) override;

private:
    QCheckBox* cbxFileStartsAtFirstSector = nullptr;
};
