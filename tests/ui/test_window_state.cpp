// The window fitted to the screen on a first start and remembered later, and the folders the
// file choosers remember.
#include <QApplication>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "support/test_support.h"
#include "ui/main_window.h"
#include "ui/message_box.h"
#include "ui/orders_widget.h"
#include "ui/window_state.h"

class TestWindowState : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);  // QSettings in a folder of the tests
        MessageBox::set_test_mode(true);
    }
    void init() { QSettings().clear(); }
    void cleanupTestCase() { QSettings().clear(); }

    void fit_rect_data() {
        QTest::addColumn<QRect>("wanted");
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QRect>("fitted");
        QTest::newRow("fits as it is")
            << QRect(100, 100, 800, 600) << QRect(0, 0, 1920, 1050) << QRect(100, 100, 800, 600);
        QTest::newRow("first start on a 1366x768 screen with a panel")
            << QRect(100, 100, 1400, 900) << QRect(0, 0, 1366, 740) << QRect(0, 0, 1366, 740);
        QTest::newRow("too far right and down: moved in")
            << QRect(1500, 900, 800, 600) << QRect(0, 0, 1920, 1050) << QRect(1120, 450, 800, 600);
        QTest::newRow("area with an offset (second screen, panel on top)")
            << QRect(1900, 0, 1400, 900) << QRect(1920, 32, 1280, 992)
            << QRect(1920, 32, 1280, 900);
    }
    void fit_rect() {
        QFETCH(QRect, wanted);
        QFETCH(QRect, area);
        QTEST(kel::ui::fit_rect(wanted, area), "fitted");
    }

    void area_for_picks_the_screen_it_overlaps_most() {
        const QList<QRect> areas = {QRect(0, 0, 1920, 1050), QRect(1920, 0, 1280, 1024)};
        QCOMPARE(kel::ui::area_for(QRect(1800, 100, 800, 600), areas), areas.at(1));
        QCOMPARE(kel::ui::area_for(QRect(100, 100, 800, 600), areas), areas.at(0));
        // On a screen that is gone: the primary one.
        QCOMPARE(kel::ui::area_for(QRect(4000, 100, 800, 600), areas), areas.at(0));
    }

    void first_start_fits_later_starts_restore() {
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY(screen.width() < 1400);  // the offscreen screen is smaller than the window
        TempDb tmp;
        {
            MainWindow window(*tmp.db);
            kel::ui::restore_window_state(window);
            QVERIFY(screen.contains(window.geometry()));
            QCOMPARE(window.geometry().size(),
                     QSize(std::min(1400, screen.width()), std::min(900, screen.height())));
            window.setGeometry(20, 30, 500, 400);
            auto* orders = qobject_cast<OrdersWidget*>(window.orders);
            orders->splitter->setSizes({123, 300});
            kel::ui::save_window_state(window);
        }
        MainWindow again(*tmp.db);
        kel::ui::restore_window_state(again);
        QCOMPARE(again.geometry(), QRect(20, 30, 500, 400));
        QCOMPARE(qobject_cast<OrdersWidget*>(again.orders)->splitter->saveState(),
                 QSettings().value("orders/splitter").toByteArray());
        // Remembered on a screen that is no longer there: brought back onto the primary one.
        QSettings().setValue("window/geometry", QRect(5000, 4000, 500, 400));
        MainWindow moved(*tmp.db);
        kel::ui::restore_window_state(moved);
        QVERIFY(screen.contains(moved.geometry()));
        QCOMPARE(moved.geometry().size(), QSize(500, 400));
    }

    void choosers_remember_their_last_folder() {
        QCOMPARE(kel::ui::chooser_key("save", "Excel Files (*.xlsx);;All Files (*)"),
                 QStringLiteral("save_xlsx"));
        QCOMPARE(kel::ui::chooser_key("open", "Datoteke baze (*.db);;Sve (*)"),
                 QStringLiteral("open_db"));
        QCOMPARE(kel::ui::chooser_key("save", "All"), QStringLiteral("save_any"));

        QTemporaryDir folder;
        const QString key = QStringLiteral("save_csv");
        // Nothing remembered yet: the proposal stands.
        QCOMPARE(kel::ui::chooser_start(key, "orders_20260105.csv"),
                 QStringLiteral("orders_20260105.csv"));
        kel::ui::remember_chooser_folder(key, folder.filePath("orders_20260101.csv"));
        QCOMPARE(kel::ui::chooser_start(key, "orders_20260105.csv"),
                 folder.filePath("orders_20260105.csv"));
        // A cancelled chooser changes nothing; another chooser keeps its own folder.
        kel::ui::remember_chooser_folder(key, QString());
        QCOMPARE(kel::ui::chooser_start(key, "x.csv"), folder.filePath("x.csv"));
        QCOMPARE(kel::ui::chooser_start("save_xlsx", "x.xlsx"), QStringLiteral("x.xlsx"));
        // A proposed folder is replaced by the remembered one.
        QCOMPARE(kel::ui::chooser_start(key, QDir::tempPath()), folder.path());
        // A remembered folder that is gone no longer counts.
        folder.remove();
        QCOMPARE(kel::ui::chooser_start(key, "x.csv"), QStringLiteral("x.csv"));
    }
};

QTEST_MAIN(TestWindowState)
#include "test_window_state.moc"
