#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>
#include <vector>

#include "app/BackgroundJob.h"
#include "dump/DumpCompare.h"
#include "dump/DumpMerge.h"

class ChipMapView;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QScrollArea;
class UserDialogs;

// "Compare Dumps": two dumps sector by sector on a grid coloured by how they differ, a
// walk through the differing sectors, the data lines the flips sit on, and a merge of
// these and more reads into their bitwise majority. Needs no programmer. The compare
// and the merge run on a thread of their own with progress and Stop.
class TfrmCompareDumps : public QDialog {
    Q_OBJECT
public:
    // `first` (the dump the viewer shows, or none) goes in as dump A.
    TfrmCompareDumps(UserDialogs& dialogs, const QString& first, QWidget* parent = nullptr);

    bool Running() const { return job_.Running(); }
    BackgroundJob& Job() { return job_; }
    ChipMapView* Map() const { return map_; }
    // The sectors Next and Previous walk through: differing or bad in one file only.
    const std::vector<std::uint32_t>& Differences() const { return walk_; }
    // The text of a sector on the grid: "Sector 3: 2 bit/s 0->1, 1 bit/s 1->0".
    QString Describe(std::uint32_t sector) const;
    // The legend's entry that colours this sector: "1 differing bit", "equal", ...
    QString KindOf(std::uint32_t sector) const;

signals:
    void Finished();

protected:
    void reject() override;

private:
    enum class Work { None, Compare, Merge };

    void BuildControls();
    QWidget* BuildLegend();
    QWidget* BuildMerge();
    void Choose(QLineEdit* field);
    void StartCompare();
    void StartMerge();
    void EndJob();
    void ShowCompare();
    // Puts a compare's result (or none) on the grid, the walk and the labels.
    void ShowResult(const kest::CompareResult& result, std::uint32_t fileSectors);
    // "equal", "bad in one file only", "2 bit/s 0->1, 1 bit/s 1->0", "not compared"
    QString SectorWords(std::uint32_t sector) const;
    void Step(int by);
    void UpdateButtons();
    std::vector<std::string> Reads() const;

    UserDialogs& dialogs_;
    QLineEdit* edtDumpA_ = nullptr;
    QLineEdit* edtDumpB_ = nullptr;
    QPushButton* compare_ = nullptr;
    QPushButton* stop_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QLabel* result_ = nullptr;
    QLabel* lineFlips_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    ChipMapView* map_ = nullptr;
    QLabel* hover_ = nullptr;
    QPushButton* previous_ = nullptr;
    QPushButton* next_ = nullptr;
    QLabel* difference_ = nullptr;
    QListWidget* moreReads_ = nullptr;
    QPushButton* addRead_ = nullptr;
    QPushButton* removeRead_ = nullptr;
    QPushButton* merge_ = nullptr;
    QLabel* mergeResult_ = nullptr;

    Work running_ = Work::None;
    QString comparedA_;
    QString comparedB_;
    std::uint32_t fileSectors_ = 0;  // of dump A, compared or not
    kest::CompareResult compared_;
    std::vector<std::uint32_t> walk_;
    int at_ = -1;  // in walk_; -1 before the first step
    kest::MergeRequest mergeRequest_;
    // Written by the job, read once it ends.
    kest::CompareResult compareOutcome_;
    kest::MergeResult mergeOutcome_;
    // Last: it goes first, and waits for a running job, which writes into the members above.
    BackgroundJob job_;
};
