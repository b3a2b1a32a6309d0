// "View Dump…" in the "Tools" group: a dump page by page. It touches neither the
// programmer nor the log, so it is offered whatever the session.
#include <QFileInfo>

#include "app/FormViewDump.h"
#include "app/TFormMain.h"
#include "app/UserDialogs.h"

void TFormMain::BindViewDumpHandlers()
{
    actions_->SetHandlers(Action("actViewDump"), [this] { actViewDumpExecute(); }, [] { return true; });
}

void TFormMain::actViewDumpExecute()
{
    // A read that stopped made no dump: then the dialog opens empty.
    TfrmViewDump dialog(dialogs_, QFileInfo::exists(lastDump_) ? lastDump_ : QString());
    dialogs_.RunModal(dialog);
}
