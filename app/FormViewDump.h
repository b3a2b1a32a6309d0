#pragma once

#include <QDialog>
#include <QString>

#include <memory>
#include <optional>

#include "app/BackgroundJob.h"
#include "dump/DumpManifest.h"
#include "dump/DumpView.h"

class DumpHexView;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class UserDialogs;

// "View Dump": a dump as NAND pages, with go to, search and the bad blocks. Needs no
// programmer. A search runs on a thread of its own with its progress and Stop; it reads
// the dump through a reader of its own, so the view keeps scrolling meanwhile.
// "Compare Dumps…" opens the compare with the dump on screen as its first.
class TfrmViewDump : public QDialog {
    Q_OBJECT
public:
    // Opens `fileName` at once when it is not empty (the last dump read or written).
    TfrmViewDump(UserDialogs& dialogs, const QString& fileName, QWidget* parent = nullptr);

    // Opens a dump; an error goes to the user and leaves the view as it was.
    bool Open(const QString& fileName);
    bool Searching() const;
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
    QPushButton* ecc_ = nullptr;
    QProgressBar* searchBar_ = nullptr;
    QLabel* searchStatus_ = nullptr;
    DumpHexView* view_ = nullptr;

    kest::SearchOutcome outcome_;  // written by the job, read once it ends
    std::size_t patternLength_ = 0;
    kest::SearchArea searchedArea_ = kest::SearchArea::Data;
    std::uint64_t lastHit_ = 0;
    bool hasHit_ = false;
    // Last: it goes first, and waits for a running search, which writes into the members above.
    BackgroundJob job_;
};
