// "Export Image…" in the "Tools" group: a dump into the image other tools read. It
// touches neither the programmer nor the log, so it is offered whatever the session.
#include "app/FormExportImage.h"
#include "app/TFormMain.h"
#include "app/UserDialogs.h"

void TFormMain::BindExportImageHandlers()
{
    actions_->SetHandlers(Action("actExportImage"), [this] { actExportImageExecute(); }, [] { return true; });
}

void TFormMain::actExportImageExecute()
{
    TfrmExportImage dialog(dialogs_);
    dialogs_.RunModal(dialog);
}
