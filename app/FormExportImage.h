#pragma once

#include <QDialog>
#include <QString>

#include <optional>
#include <string>

#include "app/BackgroundJob.h"
#include "dump/DumpConvert.h"

class QButtonGroup;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class UserDialogs;

// "Export Image": a dump, the kind of image, what becomes of bad blocks, and the image
// file. The conversion needs no programmer, so it runs on a thread of its own while
// the dialog shows its progress; the window and the programmer are left alone.
class TfrmExportImage : public QDialog {
    Q_OBJECT
public:
    explicit TfrmExportImage(UserDialogs& dialogs, QWidget* parent = nullptr);

    kest::ConvertRequest Request() const;
    // The driver library the window uses, which no image may replace.
    void SetLibraryInUse(const std::string& libraryFile) { libraryFile_ = libraryFile; }
    bool Running() const { return job_.Running(); }
    // What the last conversion ended with: its result, or the error it raised.
    const std::optional<kest::ConvertResult>& LastResult() const { return lastResult_; }
    const QString& LastError() const { return lastError_; }

signals:
    void Finished();

protected:
    void reject() override;

private:
    void BuildControls();
    void ChooseInput();
    void ChooseOutput();
    void UpdateButtons();
    void StartExport();
    void EndExport();

    UserDialogs& dialogs_;
    std::string libraryFile_;
    QLineEdit* edtInput_ = nullptr;
    QLineEdit* edtOutput_ = nullptr;
    QButtonGroup* kind_ = nullptr;
    QButtonGroup* badBlocks_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* export_ = nullptr;
    QPushButton* close_ = nullptr;

    std::optional<kest::ConvertResult> result_;  // written by the job, read once it ends
    std::optional<kest::ConvertResult> lastResult_;
    QString lastError_;
    // Last: it goes first, and waits for a running export, which writes into result_.
    BackgroundJob job_;
};
