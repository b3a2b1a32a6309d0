// Programmer maintenance commands and the flash choice.
#include "app/TFormMain.h"

void TFormMain::BindDeviceControlHandlers()
{
}

void TFormMain::rgrpSelFlashClick(int)
{
}
