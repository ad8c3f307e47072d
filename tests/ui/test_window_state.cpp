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
#include "ui/common/message_box.h"
#include "ui/orders/orders_widget.h"
#include "ui/shell/main_window.h"
#include "ui/shell/window_state.h"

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

    // The frame (title bar and borders) lies inside the area too: on a 1366×768 screen with a
    // 28 px panel and a 30 px title bar, the first window's title bar is no longer above the
    // top edge.
    void fit_framed_data() {
        QTest::addColumn<QRect>("client");
        QTest::addColumn<QMargins>("frame");
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QRect>("fitted");
        QTest::newRow("first start at 1366x768")
            << QRect(100, 100, 1400, 900) << QMargins(1, 30, 1, 1) << QRect(0, 0, 1366, 740)
            << QRect(1, 30, 1364, 709);
        QTest::newRow("title bar above the top edge: moved down")
            << QRect(200, 0, 800, 600) << QMargins(4, 24, 4, 4) << QRect(0, 0, 1920, 1050)
            << QRect(200, 24, 800, 600);
        QTest::newRow("panel on top, frame fits: unchanged")
            << QRect(50, 80, 800, 600) << QMargins(1, 30, 1, 1) << QRect(0, 32, 1920, 1018)
            << QRect(50, 80, 800, 600);
        QTest::newRow("no frame (offscreen)") << QRect(100, 100, 1400, 900) << QMargins()
                                              << QRect(0, 0, 1366, 740) << QRect(0, 0, 1366, 740);
    }
    void fit_framed() {
        QFETCH(QRect, client);
        QFETCH(QMargins, frame);
        QFETCH(QRect, area);
        QTEST(kel::ui::fit_framed(client, frame, area), "fitted");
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
            // Room is left for a usual frame around the window.
            const QMargins frame = kel::ui::estimated_frame(window);
            QVERIFY(frame.top() >= 24);
            QVERIFY(screen.contains(window.geometry().marginsAdded(frame)));
            QCOMPARE(window.geometry().size(),
                     QSize(std::min(1400, screen.width() - frame.left() - frame.right()),
                           std::min(900, screen.height() - frame.top() - frame.bottom())));
            window.setGeometry(20, 30, 500, 400);
            auto* orders = qobject_cast<OrdersWidget*>(window.orders_tab());
            orders->findChild<QSplitter*>("splitter")->setSizes({123, 300});
            kel::ui::save_window_state(window);
        }
        MainWindow again(*tmp.db);
        kel::ui::restore_window_state(again);
        QCOMPARE(again.geometry(), QRect(20, 30, 500, 400));
        QCOMPARE(qobject_cast<OrdersWidget*>(again.orders_tab())
                     ->findChild<QSplitter*>("splitter")
                     ->saveState(),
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
                 QStringLiteral("save_export"));
        QCOMPARE(kel::ui::chooser_key("save", "CSV Files (*.csv);;All Files (*)"),
                 QStringLiteral("save_export"));
        QCOMPARE(kel::ui::chooser_key("save", "PDF (*.pdf)"), QStringLiteral("save_pdf"));
        QCOMPARE(kel::ui::chooser_key("open", "Datoteke baze (*.db);;Sve (*)"),
                 QStringLiteral("open_db"));
        QCOMPARE(kel::ui::chooser_key("save", "All"), QStringLiteral("save_any"));

        // Nothing remembered yet: a bare file name goes to the Documents folder (or home),
        // never the working folder; a folder the caller names stays.
        const QString documents = kel::ui::documents_folder();
        QVERIFY(QFileInfo(documents).isDir());
        QVERIFY(documents == QDir::homePath() ||
                documents == QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
        const QString key = QStringLiteral("save_export");
        QCOMPARE(kel::ui::chooser_start(key, "orders_20260105.csv"),
                 QDir(documents).filePath("orders_20260105.csv"));
        QCOMPARE(kel::ui::chooser_start("open_db", QDir::tempPath()), QDir::tempPath());

        // The CSV export's folder is where the Excel export opens next.
        QTemporaryDir folder;
        kel::ui::remember_chooser_folder(kel::ui::chooser_key("save", "CSV Files (*.csv)"),
                                         folder.filePath("orders_20260101.csv"));
        QCOMPARE(kel::ui::chooser_start(kel::ui::chooser_key("save", "Excel Files (*.xlsx)"),
                                        "customers_20260105.xlsx"),
                 folder.filePath("customers_20260105.xlsx"));
        // A cancelled chooser changes nothing; another chooser keeps its own folder.
        kel::ui::remember_chooser_folder(key, QString());
        QCOMPARE(kel::ui::chooser_start(key, "x.csv"), folder.filePath("x.csv"));
        QCOMPARE(kel::ui::chooser_start("save_pdf", "x.pdf"), QDir(documents).filePath("x.pdf"));
        // A proposed folder is replaced by the remembered one.
        QCOMPARE(kel::ui::chooser_start(key, QDir::tempPath()), folder.path());
        // A remembered folder that is gone no longer counts.
        folder.remove();
        QCOMPARE(kel::ui::chooser_start(key, "x.csv"), QDir(documents).filePath("x.csv"));
    }
};

QTEST_MAIN(TestWindowState)
#include "test_window_state.moc"
