#pragma once

#include "app/DumpRangeDialog.h"

#include <cstdint>

class QCheckBox;
class QLineEdit;

// "Flash Verify": the range to compare, the dump file to compare it with, whether that
// file holds the range from its first byte instead of from the range's address, and
// the bit errors a page may have and still count as matching, or instead whether a
// sector matches within the dump's own ECC.
class TfrmFlashVerify : public DumpRangeDialog {
    Q_OBJECT
public:
    explicit TfrmFlashVerify(UserDialogs& dialogs, QWidget* parent = nullptr);

    bool FileStartsAtFirstSector() const;
    // "Bit errors allowed per page"; Ok's rule lets only a number of 0 or more through.
    std::uint32_t BitflipsPerPage() const;
    // "Within the dump's ECC"; while ticked the bit errors field is not used.
    bool WithinEcc() const;

protected:
    QString ChooseFile(UserDialogs& dialogs) override;
    bool OwnFieldsValid() const override;

private:
    QCheckBox* cbxFileStartsAtFirstSector = nullptr;
    QLineEdit* edtBitflipsPerPage = nullptr;
    QCheckBox* cbxWithinEcc = nullptr;
};
