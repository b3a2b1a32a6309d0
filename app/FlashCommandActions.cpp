// The flash options and the short flash commands.
#include "app/TFormMain.h"

void TFormMain::BindFlashCommandHandlers()
{
}
