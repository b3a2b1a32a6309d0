// The bus counter probe.
#include <QLocale>

#include "app/TFormMain.h"
#include "app/Text.h"
#include "counter/BusCounter.h"

void TFormMain::BindCounterHandlers()
{
    actions_->SetHandlers(Action("actCounter"), [this] { actCounterExecute(); },
                          [this] { return actCounterUpdate(); });
}

void TFormMain::actCounterExecute()
{
    // The rule leaves the counter's own entry points to this test: without them the
    // button is enabled but does nothing.
    if (!kest::HasCounterEntryPoints(state_.Entry()))
        return;
    // The repaint below also runs whatever the user did meanwhile; a disconnect or unload
    // then would leave the measurement with handles that are gone.
    RunBlocker blocker(*this, {false, "Bus counter"});
    SetLabel("lblCntStatus", "BUSY");
    ProcessEvents();
    // Up to a thousand polls: a while on a slow programmer, so they go to the worker thread.
    const kest::DriverEntryPoints& entry = state_.Entry();
    const kest::Handle flash = state_.FlashHandle;
    kest::CounterMeasurement measurement;
    RunMailbox quiet;
    RunOnWorkerThread(quiet, [&] { measurement = kest::MeasureBusCounter(entry, flash); });
    if (measurement.timedOut) {
        SetLabel("lblCntStatus", "Time Out");
        return;
    }
    SetLabel("lblCntStatus", "Ready");
    SetLabel("lblTiming", kest::FormatCounterTime(measurement.last.count, FromQt(QLocale().decimalPoint())));
    SetLabel("lblCnt", kest::FormatCounterCount(measurement.last.count));
    SetLabel("lblValue", kest::FormatCounterValue(measurement.last.value));
}

bool TFormMain::actCounterUpdate()
{
    return session_.IsFlashProductUsable() && state_.FlashHandle != 0;
}
