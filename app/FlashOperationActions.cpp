// The long flash operations: sector erase, dump read and dump write. Each asks for its
// values, then runs with every other command, the flash choice, unloading and closing
// held off until it ends; the option boxes stay usable and are read as the run goes.
#include "app/DumpRangeDialog.h"
#include "app/FormEraseSector.h"
#include "app/TFormMain.h"
#include "app/Text.h"
#include "app/UserDialogs.h"
#include "flash/DumpRead.h"
#include "flash/DumpWrite.h"
#include "flash/SectorErase.h"

namespace {

using CanRun = bool (*)(const kest::DriverEntryPoints&);

// The order of the tests is fixed, since the product query may raise the driver's error.
// Past the command's own entry point, a run also needs the others it calls.
template <typename EntryPoint>
bool CanStart(const kest::SessionState& state, const kest::Session& session, EntryPoint commandEntry,
              CanRun canRun)
{
    return state.IsConnected() && session.IsFlashProdSupported() && commandEntry != nullptr &&
           state.FlashHandle != 0 && canRun(state.Entry());
}

// The dialogs' Ok rules let only numbers of 0 or more through.
std::uint32_t Count(std::int32_t value)
{
    return static_cast<std::uint32_t>(value);
}

kest::DumpRequest RequestFrom(const DumpRangeDialog& dialog)
{
    return {Count(dialog.Address()), Count(dialog.Size()), FromQt(dialog.FileName())};
}

// Opens a dump dialog on the default range; answers whether the user confirmed it.
bool ConfirmDumpRange(UserDialogs& dialogs, DumpRangeDialog& dialog)
{
    dialog.SetAddress(0);
    dialog.SetSize(static_cast<std::int32_t>(kest::DefaultRangeBytes));
    return dialogs.RunModal(dialog) == QDialog::Accepted;
}

}  // namespace

void TFormMain::BindFlashOperationHandlers()
{
    actions_->SetHandlers(Action("actFlashEraseSector"), [this] { actFlashEraseSectorExecute(); },
                          [this] { return actFlashEraseSectorUpdate(); });
    actions_->SetHandlers(Action("actFlashRead"), [this] { actFlashReadExecute(); },
                          [this] { return actFlashReadUpdate(); });
    actions_->SetHandlers(Action("actFlashProgram"), [this] { actFlashProgramExecute(); },
                          [this] { return actFlashProgramUpdate(); });
}

void TFormMain::actFlashEraseSectorExecute()
{
    // The erase bar always has 1024 steps, set even when the dialog is then cancelled.
    SetProgressRange(static_cast<int>(kest::DefaultSectorCount));
    TfrmEraseSector dialog;
    dialog.SetAddress(0);
    dialog.SetSectorCount(static_cast<std::int32_t>(kest::DefaultSectorCount));
    if (dialogs_.RunModal(dialog) != QDialog::Accepted)
        return;
    const kest::EraseRequest request{Count(dialog.Address()), Count(dialog.SectorCount())};
    RunBlocker blocker(*this);
    kest::RunSectorErase({{state_.Entry(), state_.FlashHandle}, *this}, request);
}

bool TFormMain::actFlashEraseSectorUpdate()
{
    return CanStart(state_, session_, state_.Entry().KestFlashEraseSector, kest::CanRunSectorErase);
}

void TFormMain::actFlashReadExecute()
{
    TfrmFlashRead dialog(dialogs_);
    if (!ConfirmDumpRange(dialogs_, dialog))
        return;
    const kest::DumpRequest request = RequestFrom(dialog);
    RunBlocker blocker(*this);
    kest::RunDumpRead({{state_.Entry(), state_.FlashHandle}, *this}, request);
}

bool TFormMain::actFlashReadUpdate()
{
    // Cleared first, so that a rule raising the driver's error leaves "not usable" behind.
    readRuleAnswer_ = false;
    readRuleAnswer_ = CanStart(state_, session_, state_.Entry().KestFlashRead, kest::CanRunDumpRead);
    return readRuleAnswer_;
}

bool TFormMain::ReadRuleAnswer()
{
    return actions_->InIdlePass() ? readRuleAnswer_ : actFlashReadUpdate();
}

void TFormMain::actFlashProgramExecute()
{
    TfrmFlashWrite dialog(dialogs_);
    if (!ConfirmDumpRange(dialogs_, dialog))
        return;
    const kest::DumpRequest request = RequestFrom(dialog);
    const kest::RestoreOptions shortcuts{dialog.SkipBlankSectors(), dialog.OnlyChangedSectors()};
    RunBlocker blocker(*this);
    kest::RunDumpWrite({{state_.Entry(), state_.FlashHandle}, *this}, request, shortcuts);
}

bool TFormMain::actFlashProgramUpdate()
{
    return CanStart(state_, session_, state_.Entry().KestFlashWrite, kest::CanRunDumpWrite);
}
