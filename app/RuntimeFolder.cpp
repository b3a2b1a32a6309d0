#include "app/RuntimeFolder.h"

#include <QFile>
#include <QtGlobal>

PrivateRuntimeFolder::PrivateRuntimeFolder()
{
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return;
    folder_.emplace();  // made readable by its owner only, as Qt requires of the folder
    if (folder_->isValid())
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder_->path()));
}
