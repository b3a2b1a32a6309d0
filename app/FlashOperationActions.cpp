// The long flash operations: sector erase, dump read and dump write. Each asks for its
// values, then runs on the worker thread with every other command, the flash choice,
// unloading and closing held off until it ends; the option boxes stay usable and are
// read as the run goes.
#include <QCoreApplication>
#include <QLabel>

#include <optional>

#include "app/DumpRangeDialog.h"
#include "app/FormEraseSector.h"
#include "app/TFormMain.h"
#include "app/Text.h"
#include "app/UserDialogs.h"
#include "dump/DumpFamily.h"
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
    kest::DumpRequest request;
    request.address = Count(dialog.Address());
    request.size = Count(dialog.Size());
    request.fileName = FromQt(dialog.FileName());
    return request;
}

// Opens a dump dialog on the default range; answers whether the user confirmed it.
bool ConfirmDumpRange(UserDialogs& dialogs, DumpRangeDialog& dialog)
{
    dialog.SetAddress(0);
    dialog.SetSize(static_cast<std::int32_t>(kest::DefaultRangeBytes));
    return dialogs.RunModal(dialog) == QDialog::Accepted;
}

// A read never writes over the sectors an earlier read of the same name left in its
// partial file without the user's say: asks whether to continue that read or to start
// over; nothing when the user cancels.
std::optional<kest::ReadStart> AskHowToStartRead(UserDialogs& dialogs, QWidget* parent, std::uint16_t chipId,
                                                 int flash, const kest::DumpRequest& request)
{
    const kest::DumpFamily family(request.fileName);
    const std::optional<kest::PartialDump> partial = family.FindPartial();
    if (!partial)
        return kest::ReadStart{kest::PartialChoice::None, chipId};
    const kest::SectorRange range = kest::SectorsFromBytes(request.address, request.size);
    const std::string why = kest::WhyPartCannotContinue(family, *partial, {chipId, flash, range, request.passes});
    std::string text = "The file " + family.PartName() + " holds " + kest::DescribePartial(*partial) +
                       " from an earlier read that did not finish.\n\n";
    QStringList choices;
    if (why.empty()) {
        text += "Continue reads only the sectors it lacks and adds them. ";
        choices << QStringLiteral("Continue");
    } else {
        text += "It cannot be continued: " + why + ".\n\n";
    }
    text += "Start Over discards it and reads the whole range anew.";
    choices << QStringLiteral("Start Over") << QStringLiteral("Cancel");
    const int answer = dialogs.Question(parent, ToQt(text), choices);
    if (answer < 0 || choices.at(answer) == QStringLiteral("Cancel"))
        return std::nullopt;
    const bool continues = choices.at(answer) == QStringLiteral("Continue");
    return kest::ReadStart{continues ? kest::PartialChoice::Continue : kest::PartialChoice::StartOver, chipId};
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
    const kest::FlashAccess chip{state_.Entry(), state_.FlashHandle};
    RunOnWorker([&](kest::OperationHost& host) { kest::RunSectorErase({chip, host}, request); });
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
    kest::DumpRequest request = RequestFrom(dialog);
    request.passes = dialog.ReadTwice() ? 2 : 1;
    request.chip = SelectedChip();
    const std::optional<kest::ReadStart> start =
        AskHowToStartRead(dialogs_, this, state_.FlashId, SelectedFlashIndex(), request);
    if (!start)
        return;
    const kest::FlashAccess chip{state_.Entry(), state_.FlashHandle};
    RunOnWorker([&](kest::OperationHost& host) { kest::RunDumpRead({chip, host}, request, *start); });
    lastDump_ = ToQt(request.fileName);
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
    kest::DumpRequest request = RequestFrom(dialog);
    request.chip = SelectedChip();
    const kest::RestoreOptions shortcuts{dialog.SkipBlankSectors(), dialog.OnlyChangedSectors()};
    const kest::FlashAccess chip{state_.Entry(), state_.FlashHandle};
    RunOnWorker([&](kest::OperationHost& host) { kest::RunDumpWrite({chip, host}, request, shortcuts); });
    lastDump_ = ToQt(request.fileName);
}

bool TFormMain::actFlashProgramUpdate()
{
    return CanStart(state_, session_, state_.Entry().KestFlashWrite, kest::CanRunDumpWrite);
}

kest::ChipIdentity TFormMain::SelectedChip() const
{
    const auto* name = findChild<QLabel*>(QStringLiteral("lblFlashFullName"));
    return {state_.FlashId, name != nullptr ? FromQt(name->text()) : std::string(),
            FromQt(QCoreApplication::applicationName() + QLatin1Char(' ') + QCoreApplication::applicationVersion())};
}
