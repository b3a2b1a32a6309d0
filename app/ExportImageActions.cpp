// "Export Image…" in the "Tools" group: a dump into the image other tools read. It
// touches neither the programmer nor the log, so it is offered whatever the session.
#include "app/FormExportImage.h"
#include "app/TFormMain.h"
#include "app/UserDialogs.h"
#include "driver/DriverLibrary.h"

void TFormMain::BindExportImageHandlers()
{
    actions_->SetHandlers(Action("actExportImage"), [this] { actExportImageExecute(); }, [] { return true; });
}

void TFormMain::actExportImageExecute()
{
    TfrmExportImage dialog(dialogs_);
    // Before Load DLL, the library it would load.
    const std::string loaded = kest::LoadedLibraryFile(state_.Entry());
    dialog.SetLibraryInUse(loaded.empty() ? kest::DriverPath() : loaded);
    dialogs_.RunModal(dialog);
}
