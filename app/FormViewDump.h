#pragma once

#include <QDialog>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>

#include "dump/DumpManifest.h"
#include "dump/DumpView.h"

class DumpHexView;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QThread;
class UserDialogs;

// "View Dump": a dump as NAND pages, with go to, search and the bad blocks. Needs no
// programmer. A search runs on a thread of its own with its progress and Stop; it reads
// the dump through a reader of its own, so the view keeps scrolling meanwhile.
class TfrmViewDump : public QDialog {
    Q_OBJECT
public:
    // Opens `fileName` at once when it is not empty (the last dump read or written).
    TfrmViewDump(UserDialogs& dialogs, const QString& fileName, QWidget* parent = nullptr);
    ~TfrmViewDump() override;

    // Opens a dump; an error goes to the user and leaves the view as it was.
    bool Open(const QString& fileName);
    bool Searching() const { return worker_ != nullptr; }
    DumpHexView* View() const { return view_; }

signals:
    void SearchFinished();

protected:
    void reject() override;

private:
    void BuildControls();
    void ChooseFile();
    void GoTo();
    void StartSearch(bool forward);
    void ShowSearchProgress(quint64 done, quint64 total);
    void EndSearch();
    void UpdateButtons();

    UserDialogs& dialogs_;
    QString fileName_;
    std::unique_ptr<kest::DumpPageReader> reader_;
    std::optional<kest::DumpManifest> manifest_;

    QLineEdit* edtFile_ = nullptr;
    QLabel* geometry_ = nullptr;
    QComboBox* rowBytes_ = nullptr;
    QComboBox* goToKind_ = nullptr;
    QLineEdit* edtGoTo_ = nullptr;
    QLineEdit* edtSearch_ = nullptr;
    QComboBox* searchAs_ = nullptr;
    QComboBox* searchArea_ = nullptr;
    QPushButton* next_ = nullptr;
    QPushButton* previous_ = nullptr;
    QPushButton* stopSearch_ = nullptr;
    QProgressBar* searchBar_ = nullptr;
    QLabel* searchStatus_ = nullptr;
    DumpHexView* view_ = nullptr;

    QThread* worker_ = nullptr;
    std::atomic<bool> stop_{false};
    kest::SearchOutcome outcome_;  // written by the worker, read once it ends
    QString searchError_;
    std::size_t patternLength_ = 0;
    kest::SearchArea searchedArea_ = kest::SearchArea::Data;
    std::uint64_t lastHit_ = 0;
    bool hasHit_ = false;
};
