// The bus counter probe.
#include "app/TFormMain.h"

void TFormMain::BindCounterHandlers()
{
}
