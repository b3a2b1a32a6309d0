#pragma once

#include <QDialog>
#include <QRect>
#include <QString>

#include <cstdint>

class ActionList;
class QCheckBox;
class QLineEdit;
class UserDialogs;

// What "Flash Read" and "Flash Write" have in common: a start address, a byte count
// and a dump file chosen in a file dialog; Ok needs two numbers of 0 or more and a file.
class DumpRangeDialog : public QDialog {
    Q_OBJECT
public:
    struct ButtonPlace {
        const char* name;
        QRect place;
    };
    struct Layout {
        const char* objectName;
        const char* caption;
        QSize client;
        const char* sizeCaption;
        QRect addressField;
        QRect sizeField;
        const char* chooseActionName;  // the action behind "Select File"
        ButtonPlace choose;
        ButtonPlace ok;
        const char* okCaption;
        ButtonPlace cancel;
    };

    // Reading converts the field's text and raises KestruneError when it is no integer.
    std::int32_t Address() const;
    void SetAddress(std::int32_t value);
    std::int32_t Size() const;
    void SetSize(std::int32_t value);
    // The file last chosen; empty until one has been.
    QString FileName() const { return fileName_; }

protected:
    DumpRangeDialog(const Layout& layout, UserDialogs& dialogs, QWidget* parent);
    // Asks the user for a file; an empty answer means the choice was cancelled.
    virtual QString ChooseFile(UserDialogs& dialogs) = 0;

private:
    void BuildControls(const Layout& layout);

    void actOkExecute();
    bool actOkUpdate() const;
    void actCancelExecute();
    void actChooseFileExecute();

    UserDialogs& dialogs_;
    ActionList* ActionList1 = nullptr;
    QLineEdit* edtAddress = nullptr;
    QLineEdit* edtSize = nullptr;
    QString fileName_;
};

// "Flash Read": where to read from, how many bytes, and the dump file to create.
class TfrmFlashRead : public DumpRangeDialog {
    Q_OBJECT
public:
    explicit TfrmFlashRead(UserDialogs& dialogs, QWidget* parent = nullptr);

protected:
    QString ChooseFile(UserDialogs& dialogs) override;
};

// "Flash Write": where to write to, how many bytes, the dump file to restore, and the
// two shortcuts that spend only the time the data needs (both clear when it opens).
class TfrmFlashWrite : public DumpRangeDialog {
    Q_OBJECT
public:
    explicit TfrmFlashWrite(UserDialogs& dialogs, QWidget* parent = nullptr);

    bool SkipBlankSectors() const;
    bool OnlyChangedSectors() const;

protected:
    QString ChooseFile(UserDialogs& dialogs) override;

private:
    QCheckBox* cbxSkipBlankSectors = nullptr;
    QCheckBox* cbxOnlyChangedSectors = nullptr;
};
