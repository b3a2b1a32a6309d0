// Programmer maintenance commands and the flash choice.
#include <exception>

#include "app/FormTimeout.h"
#include "app/TFormMain.h"
#include "app/UserDialogs.h"

namespace {

// An action needs both a live connection and an entry point that is present; a null entry point
// keeps the command disabled even while connected.
template <typename EntryPoint>
bool ConnectedWith(const kest::SessionState& state, EntryPoint entryPoint)
{
    return state.IsConnected() && entryPoint != nullptr;
}

}  // namespace

// Each call pairs a command's execute handler with the update rule that decides whether it is
// enabled.
void TFormMain::BindDeviceControlHandlers()
{
    actions_->SetHandlers(Action("actPLDReset"), [this] { actPLDResetExecute(); },
                          [this] { return actPLDResetUpdate(); });
    actions_->SetHandlers(Action("actKestruneReset"), [this] { actKestruneResetExecute(); },
                          [this] { return actKestruneResetUpdate(); });
    actions_->SetHandlers(Action("actKestruneSetTimeOut"), [this] { actKestruneSetTimeOutExecute(); },
                          [this] { return actKestruneSetTimeOutUpdate(); });
    actions_->SetHandlers(Action("actPLDDevEnter"), [this] { actPLDDevEnterExecute(); },
                          [this] { return actPLDDevEnterUpdate(); });
    actions_->SetHandlers(Action("actPLDDevExit"), [this] { actPLDDevExitExecute(); },
                          [this] { return actPLDDevExitUpdate(); });
}

void TFormMain::rgrpSelFlashClick(int index)
{
    // The group is disabled during a run, but a program can still toggle an item: the
    // choice goes back to the chip the run works on, which its log line names.
    if (running_) {
        // A click during a run does not select anything: the group is set back to runFlashIndex_,
        // so what it shows matches the chip being worked on.
        ShowFlashChoice(runFlashIndex_);
        return;
    }
    // A selection is no command of the action list, so its errors end here.
    ClearChipMap();
    try {
        session_.SelectFlash(index);
        ShowChipInMap();
    } catch (const std::exception& error) {
        ReportError(error.what());
    }
}

void TFormMain::actPLDResetExecute()
{
    session_.ResetPLD();
}

bool TFormMain::actPLDResetUpdate()
{
    return ConnectedWith(state_, state_.Entry().KestUsbResetPLD);
}

void TFormMain::actKestruneResetExecute()
{
    session_.ResetProgrammer();
}

bool TFormMain::actKestruneResetUpdate()
{
    return ConnectedWith(state_, state_.Entry().KestUsbReset);
}

void TFormMain::actKestruneSetTimeOutExecute()
{
    // Both timeouts start at 5000 each time the dialog opens; earlier choices are not kept.
    TfrmTimeout dialog;
    dialog.SetRxTimeout(5000);
    dialog.SetTxTimeout(5000);
    // A cancelled dialog leaves the programmer's timeouts untouched.
    if (dialogs_.RunModal(dialog) != QDialog::Accepted)
        return;
    std::int32_t tx = dialog.TxTimeout();
    std::int32_t rx = dialog.RxTimeout();
    // SetTimeOut takes the receive value first and the send value second, the opposite of the
    // order they are read in.
    session_.SetTimeOut(rx, tx);
}

bool TFormMain::actKestruneSetTimeOutUpdate()
{
    return ConnectedWith(state_, state_.Entry().KestUsbSetTimeOut);
}

void TFormMain::actPLDDevEnterExecute()
{
    if (session_.EnterDevMode()) {
        dialogs_.Information(this, QStringLiteral("DevEnter done!"));
        return;
    }
    // A failure beeps and then shows a plain information box, not an error box.
    dialogs_.ErrorBeep();
    dialogs_.Information(this, QStringLiteral("DevEnter failed!"));
}

bool TFormMain::actPLDDevEnterUpdate()
{
    return ConnectedWith(state_, state_.Entry().KestUsbDEVEnter);
}

void TFormMain::actPLDDevExitExecute()
{
    if (session_.ExitDevMode()) {
        dialogs_.Information(this, QStringLiteral("DevExit done!"));
        return;
    }
    dialogs_.ErrorBeep();
    dialogs_.Information(this, QStringLiteral("DevExit failed!"));
}

bool TFormMain::actPLDDevExitUpdate()
{
    return ConnectedWith(state_, state_.Entry().KestUsbDEVExit);
}
