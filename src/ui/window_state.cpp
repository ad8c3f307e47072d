/*
 * Saves and restores the main window's placement and the orders splitter through QSettings, and
 * remembers a folder for each kind of file chooser. On restore, the wanted rectangle is matched to
 * a screen by area_for() and then shrunk and moved into it by fit_rect(). For choosers,
 * chooser_key() builds the name under which remember_chooser_folder() stores a folder and
 * chooser_start() later looks it up.
 */
#include "ui/window_state.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <algorithm>

#include "ui/main_window.h"
#include "ui/orders_widget.h"

namespace kel::ui {
namespace {

// These keys are shared by saving and restoring; renaming one makes values already stored under it
// go unread.
const QString kGeometry = QStringLiteral("window/geometry");
const QString kMaximized = QStringLiteral("window/maximized");
const QString kOrdersSplitter = QStringLiteral("orders/splitter");
const QString kChoosers = QStringLiteral("file_choosers/");

QSplitter* orders_splitter(const MainWindow& window) {
    auto* orders = qobject_cast<OrdersWidget*>(window.orders);
    return orders ? orders->splitter : nullptr;
}

// The primary screen goes first because area_for() falls back to the first entry.
QList<QRect> available_areas() {
    QList<QRect> areas;
    if (QScreen* primary = QGuiApplication::primaryScreen()) {
        areas << primary->availableGeometry();
    }
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen != QGuiApplication::primaryScreen()) {
            areas << screen->availableGeometry();
        }
    }
    return areas;
}

long long overlap(const QRect& a, const QRect& b) {
    const QRect common = a.intersected(b);
    // Widened before multiplying, so the product is computed in 64 bits.
    return common.isEmpty() ? 0 : static_cast<long long>(common.width()) * common.height();
}

}  // namespace

QRect fit_rect(const QRect& wanted, const QRect& area) {
    if (area.isEmpty()) {
        return wanted;
    }
    QRect out(wanted.topLeft(), QSize(std::min(wanted.width(), area.width()),
                                      std::min(wanted.height(), area.height())));
    // QRect::right() is left + width - 1, hence the + 1. In an area 1920 wide from 0, a window 800
    // wide at left 1500 moves to 1919 - 800 + 1 = 1120. The width was cut to the area first, so
    // the upper bound is not below the lower one, as std::clamp requires.
    out.moveLeft(std::clamp(out.left(), area.left(), area.right() - out.width() + 1));
    out.moveTop(std::clamp(out.top(), area.top(), area.bottom() - out.height() + 1));
    return out;
}

QRect area_for(const QRect& rect, const QList<QRect>& available_areas) {
    QRect best;
    long long best_overlap = 0;
    for (const QRect& area : available_areas) {
        const long long shared = overlap(rect, area);
        // Strictly greater, so on a tie the earlier area wins.
        if (shared > best_overlap) {
            best = area;
            best_overlap = shared;
        }
    }
    if (best_overlap > 0) {
        return best;
    }
    return available_areas.isEmpty() ? QRect() : available_areas.first();
}

void restore_window_state(MainWindow& window) {
    QSettings settings;
    const QList<QRect> areas = available_areas();
    const QRect saved = settings.value(kGeometry).toRect();
    const QRect wanted = saved.isValid() ? saved : window.geometry();
    window.setGeometry(fit_rect(wanted, area_for(wanted, areas)));
    if (settings.value(kMaximized, false).toBool()) {
        // Set after the geometry, so leaving the maximized state returns to the fitted rectangle.
        window.setWindowState(window.windowState() | Qt::WindowMaximized);
    }
    if (QSplitter* splitter = orders_splitter(window)) {
        splitter->restoreState(settings.value(kOrdersSplitter).toByteArray());
    }
}

void save_window_state(const MainWindow& window) {
    QSettings settings;
    const bool maximized = window.isMaximized();
    // While maximized, the normal geometry is stored, so the size to return to is not lost.
    settings.setValue(kGeometry, maximized ? window.normalGeometry() : window.geometry());
    settings.setValue(kMaximized, maximized);
    if (QSplitter* splitter = orders_splitter(window)) {
        settings.setValue(kOrdersSplitter, splitter->saveState());
    }
}

QString chooser_key(const QString& kind, const QString& filter) {
    // Takes the first "*.ext" in the filter: "Sheets (*.XLSX *.csv)" with kind "save" gives
    // "save_xlsx", and "All files (*)" gives "save_any".
    static const QRegularExpression first_type(QStringLiteral("\\*\\.(\\w+)"));
    const QRegularExpressionMatch match = first_type.match(filter);
    return kind + QLatin1Char('_') +
           (match.hasMatch() ? match.captured(1).toLower() : QStringLiteral("any"));
}

QString chooser_start(const QString& key, const QString& proposed) {
    const QString folder = QSettings().value(kChoosers + key).toString();
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        return proposed;
    }
    const QFileInfo given(proposed);
    if (proposed.isEmpty() || given.isDir()) {
        return folder;
    }
    // Only the file name of `proposed` is kept: "old/report.csv" with the remembered folder
    // "/data" becomes "/data/report.csv".
    return QDir(folder).filePath(given.fileName());
}

void remember_chooser_folder(const QString& key, const QString& chosen) {
    if (chosen.isEmpty()) {
        return;
    }
    QSettings().setValue(kChoosers + key, QFileInfo(chosen).absolutePath());
}

}  // namespace kel::ui
