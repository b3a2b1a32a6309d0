// The long flash operations: sector erase, dump read and dump write.
#include "app/TFormMain.h"

void TFormMain::BindFlashOperationHandlers()
{
}
