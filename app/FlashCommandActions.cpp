// The flash options and the short flash commands.
#include "app/TFormMain.h"
#include "app/Text.h"
#include "app/UserDialogs.h"
#include "flash/FlashCommands.h"

void TFormMain::BindFlashCommandHandlers()
{
    actions_->SetHandlers(Action("actDevSetWriteVerify"), [this] { actDevSetWriteVerifyExecute(); },
                          [this] { return actDevSetWriteVerifyUpdate(); });
    // Toggling the box is all a click does; the operations read it when they need it.
    actions_->SetHandlers(Action("actSkipBadBlocks"), nullptr, [this] { return actSkipBadBlocksUpdate(); });
    actions_->SetHandlers(Action("actFlashBlank"), [this] { actFlashBlankExecute(); },
                          [this] { return actFlashBlankUpdate(); });
    actions_->SetHandlers(Action("actFlashFlashReset"), [this] { actFlashFlashResetExecute(); },
                          [this] { return actFlashFlashResetUpdate(); });
    actions_->SetHandlers(Action("actFlashGetDeviceSize"), [this] { actFlashGetDeviceSizeExecute(); },
                          [this] { return actFlashGetDeviceSizeUpdate(); });
    actions_->SetHandlers(Action("actFlashEraseAll"), [this] { actFlashEraseAllExecute(); },
                          [this] { return actFlashEraseAllUpdate(); });
}

void TFormMain::actDevSetWriteVerifyExecute()
{
}

bool TFormMain::actDevSetWriteVerifyUpdate()
{
    return state_.IsConnected() && SelectedFlashIndex() >= 0;
}

bool TFormMain::actSkipBadBlocksUpdate()
{
    return state_.IsConnected() && SelectedFlashIndex() >= 0;
}

// One call that reads the whole chip: minutes on a slow programmer, so it runs on the
// worker thread like the sector runs, with a busy bar and the time taken, and no Stop.
void TFormMain::actFlashBlankExecute()
{
    const kest::DriverEntryPoints& entry = state_.Entry();
    const kest::Handle flash = state_.FlashHandle;
    std::string message;
    RunOnWorker([&] { message = kest::BlankCheck(entry, flash); }, {false, "Blank check"});
    ShowMessage(message);
}

bool TFormMain::actFlashBlankUpdate()
{
    return session_.IsFlashProductUsable() && kest::CanBlankCheck(state_.Entry(), state_.FlashHandle);
}

void TFormMain::actFlashFlashResetExecute()
{
    ShowMessage(kest::ResetFlash(state_.Entry(), state_.FlashHandle));
}

bool TFormMain::actFlashFlashResetUpdate()
{
    return session_.IsFlashProductUsable() && kest::CanResetFlash(state_.Entry(), state_.FlashHandle);
}

void TFormMain::actFlashGetDeviceSizeExecute()
{
    ShowMessage(kest::GetDeviceSize(state_.Entry(), state_.FlashHandle));
}

bool TFormMain::actFlashGetDeviceSizeUpdate()
{
    return session_.IsFlashProductUsable() && kest::CanGetDeviceSize(state_.Entry(), state_.FlashHandle);
}

// Offered by no control: a whole-chip erase is not part of the tool.
void TFormMain::actFlashEraseAllExecute()
{
}

bool TFormMain::actFlashEraseAllUpdate()
{
    return session_.IsFlashProductUsable() && kest::CanEraseAll(state_.Entry(), state_.FlashHandle);
}
