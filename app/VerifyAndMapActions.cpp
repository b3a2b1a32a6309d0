// Verify, the bad-block scan and the chip map. The runs are long operations like the
// three of the "Flash Operations" group and hold the window the same way; the map
// follows every run's sector outcomes, whether its window is open or not.
#include <algorithm>

#include "app/ChipMapView.h"
#include "app/FormChipMap.h"
#include "app/FormFlashVerify.h"
#include "app/TFormMain.h"
#include "app/Text.h"
#include "app/UserDialogs.h"
#include "driver/KestruneError.h"
#include "dump/ecc/EccDetect.h"
#include "dump/ecc/EccReport.h"
#include "flash/BadBlockScan.h"
#include "flash/DumpVerify.h"

namespace {

// The dialog's Ok rule lets only numbers of 0 or more through.
std::uint32_t Count(std::int32_t value)
{
    return static_cast<std::uint32_t>(value);
}

// The selected chip's size in sectors, or the default chip's when the driver cannot say.
std::uint32_t ChipSectors(const kest::SessionState& state)
{
    const kest::DriverEntryPoints& entry = state.Entry();
    std::uint32_t size = 0;
    if (!state.IsConnected() || state.FlashHandle == 0 || entry.KestFlashGetDeviceSize == nullptr ||
        entry.KestFlashGetDeviceSize(state.FlashHandle, &size) == 0 || size < kest::SectorSize)
        return kest::DefaultSectorCount;
    return size / kest::SectorSize;
}

// The scheme a verify within the dump's ECC decodes by, detected in the file before the
// chip is read; a file without one is refused in the error box, as any bad file is.
kest::ecc::Scheme SchemeOfVerifyFile(const std::string& fileName)
{
    const kest::ecc::Detection detection = kest::ecc::DetectScheme(fileName);
    if (!detection.Found())
        throw kest::KestruneError(kest::ecc::DetectionReport(fileName, detection));
    return detection.scheme;
}

}  // namespace

void TFormMain::BindVerifyAndMapHandlers()
{
    actions_->SetHandlers(Action("actFlashVerify"), [this] { actFlashVerifyExecute(); },
                          [this] { return actFlashVerifyUpdate(); });
    actions_->SetHandlers(Action("actChipMap"), [this] { actChipMapExecute(); }, [this] { return actChipMapUpdate(); });
    actions_->SetHandlers(Action("actFlashBadBlockScan"), [this] { actFlashBadBlockScanExecute(); },
                          [this] { return actFlashBadBlockScanUpdate(); });
}

void TFormMain::actFlashVerifyExecute()
{
    TfrmFlashVerify dialog(dialogs_);
    dialog.SetAddress(0);
    dialog.SetSize(static_cast<std::int32_t>(kest::DefaultRangeBytes));
    if (dialogs_.RunModal(dialog) != QDialog::Accepted)
        return;
    const bool withinEcc = dialog.WithinEcc();
    kest::VerifyRequest request{Count(dialog.Address()), Count(dialog.Size()), FromQt(dialog.FileName()),
                                dialog.FileStartsAtFirstSector(), withinEcc ? 0 : dialog.BitflipsPerPage(),
                                state_.FlashId};
    if (withinEcc)
        request.eccScheme = SchemeOfVerifyFile(request.fileName);
    const kest::FlashAccess chip{state_.Entry(), state_.FlashHandle};
    RunOnWorker([&](kest::OperationHost& host) { kest::RunDumpVerify({chip, host}, request); });
}

bool TFormMain::actFlashVerifyUpdate()
{
    return ReadRuleAnswer();
}

void TFormMain::actChipMapExecute()
{
    if (chipMapWindow_ == nullptr)
        chipMapWindow_ = new TFormChipMap(chipMap_, *actions_, Action("actFlashBadBlockScan"), Action("actRunStop"),
                                          dialogs_, this);
    chipMapWindow_->show();
    ShowChipInMap();
    chipMapWindow_->raise();
    chipMapWindow_->activateWindow();
}

bool TFormMain::actChipMapUpdate()
{
    return state_.IsConnected() && SelectedFlashIndex() >= 0;
}

void TFormMain::actFlashBadBlockScanExecute()
{
    const kest::ScanRequest request = chipMapWindow_->ScanRange();
    const kest::FlashAccess chip{state_.Entry(), state_.FlashHandle};
    RunOnWorker([&](kest::OperationHost& host) { kest::RunBadBlockScan({chip, host}, request); });
}

bool TFormMain::actFlashBadBlockScanUpdate()
{
    return chipMapWindow_ != nullptr && chipMapWindow_->isVisible() && chipMapWindow_->HasScanRange() &&
           ReadRuleAnswer();
}

void TFormMain::SectorOutcome(std::uint32_t sector, kest::SectorState state)
{
    HeardFromRun();
    chipMap_.Record(sector, state);
    if (chipMapWindow_ != nullptr)
        chipMapWindow_->ShowSector(sector);
}

void TFormMain::SectorOutcomes(std::span<const SectorNews> news)
{
    if (news.empty())
        return;
    HeardFromRun();
    std::uint32_t first = news.front().sector;
    std::uint32_t last = first;
    for (const SectorNews& one : news) {
        chipMap_.Record(one.sector, one.state);
        first = std::min(first, one.sector);
        last = std::max(last, one.sector);
    }
    if (chipMapWindow_ != nullptr)
        chipMapWindow_->ShowSectors(first, last);
}

void TFormMain::ClearChipMap()
{
    chipMap_.Clear();
    if (chipMapWindow_ != nullptr)
        chipMapWindow_->ShowChip(QStringLiteral("No chip selected"));
}

void TFormMain::ShowChipInMap()
{
    // Only an open map asks the driver, so that choosing a chip makes the same calls as ever.
    if (chipMapWindow_ == nullptr || !chipMapWindow_->isVisible())
        return;
    const int flash = SelectedFlashIndex();
    if (flash < 0) {
        ClearChipMap();
        return;
    }
    chipMap_.EnsureSectors(ChipSectors(state_));
    chipMapWindow_->ShowChip(QStringLiteral("Flash %1: %2 sectors").arg(flash).arg(chipMap_.SectorCount()));
    chipMapWindow_->SetScanRange(0, chipMap_.SectorCount());
}
