// The program's icon for its windows, so that window managers and task bars show it
// (on X11, Qt hands it over as _NET_WM_ICON). The packaged SVG is for the desktop's
// menus; Qt would need its SVG plugin to read that, so the window paints the same mark.
#pragma once

#include <QIcon>

QIcon ProgramIcon();
