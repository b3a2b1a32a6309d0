#pragma once

#include <QDialog>

#include <cstdint>

class ActionList;
class QLineEdit;

// "Timeout settings": the receive and send time-outs, passed on to the driver unchanged.
class TfrmTimeout : public QDialog {
    Q_OBJECT
public:
    explicit TfrmTimeout(QWidget* parent = nullptr);

    // Reading converts the field's text and raises KestruneError when it is no integer.
    std::int32_t RxTimeout() const;
    void SetRxTimeout(std::int32_t value);
    std::int32_t TxTimeout() const;
    void SetTxTimeout(std::int32_t value);

private:
    void BuildControls();
    void BindActions();

    void actOkExecute();
    bool actOkUpdate() const;
    void actCancelExecute();

    ActionList* ActionList1 = nullptr;
    QLineEdit* edtRx = nullptr;
    QLineEdit* edtTx = nullptr;
};
