#pragma once

#include <QList>
#include <QRect>
#include <QString>

class MainWindow;

// What the program remembers between runs about its window and its file choosers, kept with
// QSettings in the user's config folder (not in the order book, which may move or be shared).
namespace kel::ui {

// `wanted` shrunk to fit `area` where it is larger, then moved the least distance that brings
// it inside.
QRect fit_rect(const QRect& wanted, const QRect& area);

// The available area to fit `rect` into: that of the screen it overlaps most, or the first
// (primary) one when it overlaps none, such as a screen that is gone.
QRect area_for(const QRect& rect, const QList<QRect>& available_areas);

// Before the first show: on a first start the window's own geometry fitted to the screen;
// later, the remembered geometry (kept on a visible screen), maximized state and the orders
// splitter.
void restore_window_state(MainWindow& window);
// After the event loop: remembers the geometry, maximized state and the orders splitter.
void save_window_state(const MainWindow& window);

// The name under which a file chooser's folder is remembered: its kind ("open", "save") and
// the first file type of its filter, e.g. "save_xlsx".
QString chooser_key(const QString& kind, const QString& filter);
// Where a chooser opens: `proposed` (a file name or a folder) moved into the folder last chosen
// in this chooser when that folder still exists, else `proposed` as it is.
QString chooser_start(const QString& key, const QString& proposed);
// Remembers the folder of `chosen`; an empty `chosen` (cancelled) changes nothing.
void remember_chooser_folder(const QString& key, const QString& chosen);

}  // namespace kel::ui
