#pragma once

#include <QDialog>
#include <QString>

#include <atomic>
#include <optional>
#include <string>

#include "dump/DumpConvert.h"

class QButtonGroup;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QThread;
class UserDialogs;

// "Export Image": a dump, the kind of image, what becomes of bad blocks, and the image
// file. The conversion needs no programmer, so it runs on a thread of its own while
// the dialog shows its progress; the window and the programmer are left alone.
class TfrmExportImage : public QDialog {
    Q_OBJECT
public:
    explicit TfrmExportImage(UserDialogs& dialogs, QWidget* parent = nullptr);
    ~TfrmExportImage() override;

    kest::ConvertRequest Request() const;
    // The driver library the window uses, which no image may replace.
    void SetLibraryInUse(const std::string& libraryFile) { libraryFile_ = libraryFile; }
    bool Running() const { return worker_ != nullptr; }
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
    void ShowProgress(quint64 done, quint64 total);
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

    QThread* worker_ = nullptr;
    std::atomic<bool> stop_{false};
    std::optional<kest::ConvertResult> result_;  // written by the worker, read once it ends
    QString error_;
    std::optional<kest::ConvertResult> lastResult_;
    QString lastError_;
};
