/*
 * Shows the bar's own format text, with "%%" turned back into "%", even while the bar is busy with
 * a range of 0 to 0.
 */
#include "app/ProgressLineBar.h"

QString ProgressLineBar::text() const
{
    if (minimum() != 0 || maximum() != 0 || !isTextVisible())
        return QProgressBar::text();
    QString line = format();
    line.replace(QStringLiteral("%%"), QStringLiteral("%"));
    return line;
}
