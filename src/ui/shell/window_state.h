#pragma once

#include <QList>
#include <QMargins>
#include <QRect>
#include <QString>

class MainWindow;
class QWidget;

// What the program remembers between runs about its window and its file choosers, kept with
// QSettings in the user's config folder (not in the order book, which may move or be shared).
namespace kel::ui {

// `wanted` shrunk to fit `area` where it is larger, then moved the least distance that brings
// it inside.
QRect fit_rect(const QRect& wanted, const QRect& area);

// The window area `client` placed so that it with its `frame` (title bar and borders) lies in
// `area`: moved, and made smaller where the whole does not fit.
QRect fit_framed(const QRect& client, const QMargins& frame, const QRect& area);

// The frame a window manager usually draws around `window`, for placing it before it is shown.
QMargins estimated_frame(const QWidget& window);

// For the first seconds after `window` is shown: once its real frame is known, a frame that
// reaches past the screen's available area brings the window inside (see fit_framed).
void keep_frame_on_screen(QWidget& window);

// The available area to fit `rect` into: that of the screen it overlaps most, or the first
// (primary) one when it overlaps none, such as a screen that is gone.
QRect area_for(const QRect& rect, const QList<QRect>& available_areas);

// Before the first show: on a first start the window's own geometry fitted to the screen with
// room for its frame; later, the remembered geometry (kept on a visible screen), maximized
// state and the orders splitter. Either way the frame is kept on screen once it is known.
void restore_window_state(MainWindow& window);
// After the event loop: remembers the geometry, maximized state and the orders splitter.
void save_window_state(const MainWindow& window);

// The name under which a file chooser's folder is remembered: its kind ("open", "save") and
// the first file type of its filter, e.g. "save_pdf"; CSV and Excel exports share one,
// "save_export".
QString chooser_key(const QString& kind, const QString& filter);
// The user's Documents folder, or the home folder where there is none.
QString documents_folder();
// Where a chooser opens: `proposed` (a file name or a folder) moved into the folder last chosen
// in this chooser when that folder still exists; before any choice, a bare file name goes into
// the Documents folder and an absolute `proposed` stays as it is.
QString chooser_start(const QString& key, const QString& proposed);
// Remembers the folder of `chosen`; an empty `chosen` (cancelled) changes nothing.
void remember_chooser_folder(const QString& key, const QString& chosen);

}  // namespace kel::ui
