#include "ui/shell/window_state.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QStandardPaths>
#include <QStyle>
#include <QTimer>
#include <algorithm>

#include "ui/orders/orders_widget.h"
#include "ui/shell/main_window.h"

namespace kel::ui {
namespace {

const QString kGeometry = QStringLiteral("window/geometry");
const QString kMaximized = QStringLiteral("window/maximized");
const QString kOrdersSplitter = QStringLiteral("orders/splitter");
const QString kChoosers = QStringLiteral("file_choosers/");

// The orders tab's splitter once the tab is built; nullptr before.
QSplitter* orders_splitter(const MainWindow& window) {
    auto* orders = qobject_cast<OrdersWidget*>(window.built_tab(MainWindow::Tab::Orders));
    return orders ? orders->findChild<QSplitter*>("splitter") : nullptr;
}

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
    return common.isEmpty() ? 0 : static_cast<long long>(common.width()) * common.height();
}

}  // namespace

QRect fit_rect(const QRect& wanted, const QRect& area) {
    if (area.isEmpty()) {
        return wanted;
    }
    QRect out(wanted.topLeft(), QSize(std::min(wanted.width(), area.width()),
                                      std::min(wanted.height(), area.height())));
    out.moveLeft(std::clamp(out.left(), area.left(), area.right() - out.width() + 1));
    out.moveTop(std::clamp(out.top(), area.top(), area.bottom() - out.height() + 1));
    return out;
}

QRect fit_framed(const QRect& client, const QMargins& frame, const QRect& area) {
    if (area.isEmpty()) {
        return client;
    }
    return fit_rect(client.marginsAdded(frame), area).marginsRemoved(frame);
}

QMargins estimated_frame(const QWidget& window) {
    const QStyle* style = window.style();
    const int border = std::max(1, style->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth));
    const int title = std::max(24, style->pixelMetric(QStyle::PM_TitleBarHeight));
    return {border, title + border, border, border};
}

QRect area_for(const QRect& rect, const QList<QRect>& available_areas) {
    QRect best;
    long long best_overlap = 0;
    for (const QRect& area : available_areas) {
        const long long shared = overlap(rect, area);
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
    if (saved.isValid()) {
        // A remembered place had its frame on screen when it was left.
        window.setGeometry(fit_rect(saved, area_for(saved, areas)));
    } else {
        // Before the first show the frame is not known yet: the window leaves room for a usual
        // one, and the frame keeper corrects the place once the real frame is known.
        const QRect wanted = window.geometry();
        window.setGeometry(fit_framed(wanted, estimated_frame(window), area_for(wanted, areas)));
    }
    keep_frame_on_screen(window);
    if (settings.value(kMaximized, false).toBool()) {
        window.setWindowState(window.windowState() | Qt::WindowMaximized);
    }
    if (QSplitter* splitter = orders_splitter(window)) {
        splitter->restoreState(settings.value(kOrdersSplitter).toByteArray());
    } else {
        // The orders tab is built when first shown: its stored sizes are put back then.
        QObject::connect(&window, &MainWindow::tab_built, &window, [&window](QWidget* tab) {
            if (qobject_cast<OrdersWidget*>(tab) == nullptr) {
                return;
            }
            if (QSplitter* splitter = orders_splitter(window)) {
                splitter->restoreState(QSettings().value(kOrdersSplitter).toByteArray());
            }
        });
    }
}

namespace {

// Watches a window for its first seconds on screen: once the window manager has put its frame
// around it, a frame that reaches past the screen's available area (a title bar above the top
// edge) moves the window, or makes it smaller, until the whole frame is inside.
class FrameKeeper : public QObject {
  public:
    explicit FrameKeeper(QWidget& window) : QObject(&window), window_(window) {
        window.installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &window_) {
            switch (event->type()) {
                case QEvent::Show:
                    QTimer::singleShot(kWatchMs, this, [this] { deleteLater(); });
                    QTimer::singleShot(0, this, [this] { correct(); });
                    break;
                case QEvent::Move:
                case QEvent::Resize:
                    if (window_.isVisible()) {
                        QTimer::singleShot(0, this, [this] { correct(); });
                    }
                    break;
                default:
                    break;
            }
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    void correct() {
        if (window_.isMaximized() || window_.isFullScreen() || !window_.isVisible()) {
            return;
        }
        const QRect client = window_.geometry();
        const QRect outer = window_.frameGeometry();
        const QMargins frame(client.left() - outer.left(), client.top() - outer.top(),
                             outer.right() - client.right(), outer.bottom() - client.bottom());
        const QRect fitted = fit_framed(client, frame, area_for(outer, available_areas()));
        if (fitted != client) {
            window_.setGeometry(fitted);
        }
    }

    static constexpr int kWatchMs = 3000;
    QWidget& window_;
};

}  // namespace

void keep_frame_on_screen(QWidget& window) {
    new FrameKeeper(window);
}

void save_window_state(const MainWindow& window) {
    QSettings settings;
    const bool maximized = window.isMaximized();
    settings.setValue(kGeometry, maximized ? window.normalGeometry() : window.geometry());
    settings.setValue(kMaximized, maximized);
    if (QSplitter* splitter = orders_splitter(window)) {
        settings.setValue(kOrdersSplitter, splitter->saveState());
    }
}

QString chooser_key(const QString& kind, const QString& filter) {
    static const QRegularExpression first_type(QStringLiteral("\\*\\.(\\w+)"));
    const QRegularExpressionMatch match = first_type.match(filter);
    const QString type = match.hasMatch() ? match.captured(1).toLower() : QStringLiteral("any");
    // Both kinds of export go to the same place: one folder is remembered for them.
    if (type == QLatin1String("csv") || type == QLatin1String("xlsx")) {
        return kind + QStringLiteral("_export");
    }
    return kind + QLatin1Char('_') + type;
}

QString documents_folder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

QString chooser_start(const QString& key, const QString& proposed) {
    QString folder = QSettings().value(kChoosers + key).toString();
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        // A folder the caller names (the backups) stays; a bare file name would land in the
        // working folder, which is the program's hidden data folder once installed.
        if (!proposed.isEmpty() && QFileInfo(proposed).isAbsolute()) {
            return proposed;
        }
        folder = documents_folder();
    }
    const QFileInfo given(proposed);
    if (proposed.isEmpty() || given.isDir()) {
        return folder;
    }
    return QDir(folder).filePath(given.fileName());
}

void remember_chooser_folder(const QString& key, const QString& chosen) {
    if (chosen.isEmpty()) {
        return;
    }
    QSettings().setValue(kChoosers + key, QFileInfo(chosen).absolutePath());
}

}  // namespace kel::ui
