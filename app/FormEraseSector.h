#pragma once

#include <QDialog>

#include <cstdint>

class ActionList;
class QLineEdit;

// "Address to Erase": the start address in bytes and the number of sectors to erase.
class TfrmEraseSector : public QDialog {
    Q_OBJECT
public:
    explicit TfrmEraseSector(QWidget* parent = nullptr);

    // Reading converts the field's text and raises KestruneError when it is no integer.
    std::int32_t Address() const;
    void SetAddress(std::int32_t value);
    std::int32_t SectorCount() const;
    void SetSectorCount(std::int32_t value);

private:
    void BuildControls();

    void actOkExecute();
    bool actOkUpdate() const;
    void actCancelExecute();

    ActionList* ActionList1 = nullptr;
    QLineEdit* edtAddress = nullptr;
    QLineEdit* edtNrSectors = nullptr;
};
