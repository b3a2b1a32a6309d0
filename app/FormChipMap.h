#pragma once

#include <QWidget>

#include <cstdint>

#include "flash/BadBlockScan.h"
#include "flash/ChipMap.h"

class ActionList;
class ChipMapView;
class QAction;
class QLabel;
class QLineEdit;
class UserDialogs;

// The chip map window: the selected chip's sectors as the session knows them, a legend,
// the sector under the mouse, a bad-block scan of a range and a picture of it all.
// The main window owns the model and the scan command; this window shows and asks.
class TFormChipMap : public QWidget {
    Q_OBJECT
public:
    // scan and stop: the main window's commands, which this window offers too.
    TFormChipMap(const kest::ChipMap& map, ActionList& actions, QAction* scan, QAction* stop, UserDialogs& dialogs,
                 QWidget* parent);

    // The chip and its size changed (a new chip, connection or library, or a first look).
    void ShowChip(const QString& caption);
    void ShowSector(std::uint32_t sector);
    // The sectors from first to last (both included) may have changed.
    void ShowSectors(std::uint32_t first, std::uint32_t last);

    // The scan fields hold numbers of 0 or more.
    bool HasScanRange() const;
    kest::ScanRequest ScanRange() const;
    void SetScanRange(std::uint32_t firstSector, std::uint32_t sectorCount);

    ChipMapView& View() { return *view_; }
    // Writes the grid as a PNG; false when the file cannot be written.
    bool SaveImage(const QString& fileName) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;  // Esc stops a scan, as in the main window

private:
    QWidget* BuildLegend();
    QWidget* BuildScanControls(ActionList& actions, QAction* scan);
    void actSaveImageExecute();

    const kest::ChipMap& map_;
    ActionList& actions_;
    QAction* stop_;
    UserDialogs& dialogs_;
    ChipMapView* view_ = nullptr;
    QLabel* lblChip_ = nullptr;
    QLabel* lblHover_ = nullptr;
    QLineEdit* edtScanFirst_ = nullptr;
    QLineEdit* edtScanCount_ = nullptr;
};
