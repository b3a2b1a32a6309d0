#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>
#include <vector>

#include "app/BackgroundJob.h"
#include "dump/ecc/EccCorrect.h"
#include "dump/ecc/EccDetect.h"

class ChipMapView;
class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class UserDialogs;

// "ECC": the error-correcting code of the dump on screen, found by sampling, every
// sector checked against it and coloured by the bits it needs corrected, a walk through
// the sectors with uncorrectable steps, and Correct…, which writes the corrected dump.
// Needs no programmer. Detection, the check and the correction run on a thread of their
// own with progress and Stop.
class TfrmEcc : public QDialog {
    Q_OBJECT
public:
    // Detects and checks `dump` at once.
    TfrmEcc(UserDialogs& dialogs, const QString& dump, QWidget* parent = nullptr);

    bool Running() const { return job_.Running(); }
    BackgroundJob& Job() { return job_; }
    ChipMapView* Map() const { return map_; }
    const kest::ecc::Detection& Detected() const { return detection_; }
    // The sectors Next and Previous walk through: those with uncorrectable steps.
    const std::vector<std::uint32_t>& Uncorrectable() const { return walk_; }
    // "Sector 3: 2 steps corrected (5 bits), 1 uncorrectable"
    QString Describe(std::uint32_t sector) const;
    // The legend's entry that colours this sector.
    QString KindOf(std::uint32_t sector) const;

signals:
    void Finished();

protected:
    void reject() override;

private:
    enum class Work { None, Check, Correct };
    struct SectorFinding {
        std::uint32_t stepsCorrected = 0;
        std::uint32_t bitsCorrected = 0;
        std::uint32_t uncorrectable = 0;
        bool bad = false;
        bool checked = false;
    };

    void BuildControls();
    QWidget* BuildLegend();
    void StartCheck();
    void StartCorrect();
    void EndJob();
    void ShowCheck();
    int KindIndex(std::uint32_t sector) const;
    void Step(int by);
    void UpdateButtons();

    UserDialogs& dialogs_;
    QString dump_;
    QLabel* scheme_ = nullptr;
    QLabel* result_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QPushButton* stop_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    ChipMapView* map_ = nullptr;
    QLabel* hover_ = nullptr;
    QPushButton* previous_ = nullptr;
    QPushButton* next_ = nullptr;
    QLabel* walkText_ = nullptr;
    QCheckBox* dataOnly_ = nullptr;
    QPushButton* correct_ = nullptr;

    Work running_ = Work::None;
    std::vector<SectorFinding> sectors_;
    std::vector<std::uint32_t> walk_;
    int at_ = -1;
    kest::ecc::CorrectRequest request_;
    // Written by the job, read once it ends.
    kest::ecc::Detection detection_;
    kest::ecc::CorrectResult outcome_;
    std::vector<SectorFinding> found_;
    // Last: it goes first, and waits for a running job, which writes into the members above.
    BackgroundJob job_;
};
