#pragma once

#include <QFont>
#include <QString>

// The one dark theme of the whole interface, applied by the main window to itself so that it
// reaches every tab and every dialog opened with the window or a tab as parent.
extern const QString DARK_STYLE;

// What the main window shows when the theme cannot be applied: a dark background only.
extern const QString FALLBACK_STYLE;

// A default font at `point_size` points, bold or not: the widget font the dashboard's labels
// carry (the theme's font rules take precedence where both apply).
QFont sized_font(int point_size, bool bold);
