#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include <QApplication>
#include <QShortcut>
#include <stdexcept>
#include <string>

#include "i18n/translations.h"
#include "support/test_support.h"
#include "ui/dashboard/dashboard_widget.h"
#include "ui/dashboard/kpi_verification_window.h"

namespace {

// A part of the window, found by its objectName.
template <typename Part>
Part* part(const QWidget& window, const char* name) {
    auto* found = window.findChild<Part*>(QString::fromLatin1(name));
    if (found == nullptr) {
        throw std::runtime_error(std::string("the window has no part ") + name);
    }
    return found;
}
QTableWidget* summary_table(const KpiVerificationWindow& w) {
    return part<QTableWidget>(w, "summary_table");
}
QTableWidget* currency_table(const KpiVerificationWindow& w) {
    return part<QTableWidget>(w, "currency_table");
}

QStringList column(const KpiVerificationWindow& w, int col) {
    QStringList texts;
    for (int row = 0; row < summary_table(w)->rowCount(); ++row) {
        const QTableWidgetItem* item = summary_table(w)->item(row, col);
        texts << (item ? item->text() : QStringLiteral("<none>"));
    }
    return texts;
}

const QStringList kLabels = {"Total Orders",
                             "Open Orders Count",
                             "Open Orders Value",
                             "Delivered This Month (Count)",
                             "Delivered This Month (Value)",
                             "Overdue Orders (Count)",
                             "Overdue Orders (Value)",
                             "Cancelled Orders (Count)",
                             "Cancelled Orders (Value)",
                             "Forecast",
                             "Total Customers",
                             "Total Order Items"};

void add_order(TempBook& db, long long customer, const QString& number, const QString& status,
               double total, const QString& created, std::optional<QString> eta = std::nullopt,
               std::optional<double> probability = std::nullopt) {
    db.execute(
        "INSERT INTO orders (order_number, created_date, customer_id, status, eta_date, "
        "probability, total) VALUES (?, ?, ?, ?, ?, ?, ?)",
        number, created, customer, status, eta, probability, total);
    db.commit();
}

}  // namespace

class TestDashboardSummary : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { get_translator().set_language(QStringLiteral("en")); }
    void cleanup() { get_translator().set_language(QStringLiteral("en")); }

    // The window speaks the interface language, shows the overflow mark for sums too large to
    // show (never "inf"), and Escape closes it.
    void speaks_the_language_marks_overflow_and_closes_on_escape() {
        TempDb tmp;
        TempBook& db = tmp;
        db.execute("INSERT INTO customers (company_name) VALUES (?)", "Acme");
        db.commit();
        const QString today = QDate::currentDate().toString(Qt::ISODate);
        add_order(db, 1, "SO-1", "NEW", 1e308, today);
        add_order(db, 1, "SO-2", "NEW", 1e308, today);
        get_translator().set_language(QStringLiteral("de"));
        KpiVerificationWindow* summary = KpiVerificationWindow::show_shared(db);
        QCOMPARE(summary->windowTitle(), QStringLiteral("Testübersicht – KPI-Prüfung"));
        QCOMPARE(summary_table(*summary)->horizontalHeaderItem(0)->text(),
                 QStringLiteral("Kennzahl"));
        QCOMPARE(currency_table(*summary)->horizontalHeaderItem(3)->text(),
                 QStringLiteral("Gewichtete Prognose"));
        QCOMPARE(part<QPushButton>(*summary, "refresh_btn")->text(),
                 QStringLiteral("Daten aktualisieren"));
        QCOMPARE(column(*summary, 0).at(0), QStringLiteral("Aufträge gesamt"));
        QCOMPARE(column(*summary, 2).at(2), QStringLiteral("######"));
        QCOMPARE(summary_table(*summary)->item(2, 2)->toolTip(),
                 QStringLiteral("Der Betrag ist zu groß für die Anzeige"));
        QCOMPARE(column(*summary, 2).at(9), QStringLiteral("######"));  // 0.2 × 2e308
        QCOMPARE(currency_table(*summary)->item(0, 2)->text(), QStringLiteral("######"));

        // Opened again in another language, it follows.
        get_translator().set_language(QStringLiteral("en"));
        KpiVerificationWindow::show_shared(db);
        QCOMPARE(column(*summary, 0).at(0), QStringLiteral("Total Orders"));

        summary->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(summary));
        QTest::keyClick(summary, Qt::Key_Escape);
        QTRY_VERIFY(!summary->isVisible());
    }

    void empty_book_gives_zeros() {
        TempDb tmp;
        KpiVerificationWindow summary(tmp);
        QCOMPARE(summary_table(summary)->columnCount(), 3);
        QCOMPARE(column(summary, 0), kLabels);
        QCOMPARE(column(summary, 1), QStringList(12, QString()));
        QCOMPARE(column(summary, 2), (QStringList{"0", "0", "0.00", "0", "0.00", "0", "0.00", "0",
                                                  "0.00", "0.00", "0", "0"}));
    }

    void figures_follow_the_dashboard_rules_and_refresh_on_demand() {
        TempDb tmp;
        TempBook& db = tmp;
        db.execute("INSERT INTO customers (company_name) VALUES (?)", "Acme");
        db.commit();
        const long long customer = db.scalar("SELECT MAX(customer_id) FROM customers");
        const QDate today = QDate::currentDate();
        const QString yesterday = today.addDays(-1).toString(Qt::ISODate);
        add_order(db, customer, "SO-1", "CANCELLED", 250, today.toString(Qt::ISODate), yesterday);
        add_order(db, customer, "SO-2", "NEW", 1000, today.toString(Qt::ISODate), yesterday);
        add_order(db, customer, "SO-3", "DELIVERED", 1234.5,
                  QDate(today.year(), today.month(), 1).toString(Qt::ISODate), yesterday);
        db.execute("INSERT INTO order_items (order_id, item_name, total) VALUES (?, ?, ?)", 2,
                   "Bolts", 1000.0);
        db.commit();

        KpiVerificationWindow summary(db);
        const QStringList before = {"3",        "1", "1,000.00", "1",      "1,234.50", "1",
                                    "1,000.00", "1", "250.00",   "200.00", "1",        "1"};
        QCOMPARE(column(summary, 2), before);
        QCOMPARE(summary_table(summary)->item(2, 2)->foreground().color(), QColor(Qt::white));

        // A change elsewhere shows only after "Refresh Data".
        db.execute("UPDATE orders SET probability = ? WHERE order_number = ?", 50.0, "SO-2");
        db.commit();
        QCOMPARE(column(summary, 2), before);
        auto* button = summary.findChild<QPushButton*>(QStringLiteral("refresh_btn"));
        QVERIFY(button);
        QCOMPARE(button->text(), QStringLiteral("Refresh Data"));
        button->click();
        QCOMPARE(column(summary, 2).at(9), QStringLiteral("500.00"));

        // A failing query leaves the table exactly as it was.
        if (db.file() != nullptr) {
            db.file()->connect().exec("ALTER TABLE order_items RENAME TO order_items_gone");
        } else {
            db.exec("ALTER TABLE order_items RENAME TO order_items_gone");
        }
        db.execute("UPDATE orders SET total = ? WHERE order_number = ?", 5.0, "SO-1");
        db.commit();
        QTest::ignoreMessage(
            QtCriticalMsg,
            QRegularExpression(QStringLiteral("^Error refreshing test summary: .*order_items")));
        summary.refresh_data();
        QCOMPARE(column(summary, 2).at(8), QStringLiteral("250.00"));
        QCOMPARE(summary_table(summary)->rowCount(), 12);
    }

    void dashboard_opens_it_on_its_shortcut() {
        TempDb tmp;
        DashboardWidget dash(tmp);
        const auto shortcuts = dash.findChildren<QShortcut*>();
        QCOMPARE(shortcuts.size(), 1);
        QCOMPARE(shortcuts.first()->key(), QKeySequence(QStringLiteral("Ctrl+Shift+K")));
        emit shortcuts.first()->activated();
        KpiVerificationWindow* summary = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* s = qobject_cast<KpiVerificationWindow*>(w); s && s->isVisible()) {
                summary = s;
            }
        }
        QVERIFY(summary);
        QVERIFY(!summary->styleSheet().isEmpty());  // legible on its own: the dark theme
        QCOMPARE(column(*summary, 2).at(10), QStringLiteral("0"));
        summary->close();
        QVERIFY(!summary->isVisible());

        // Opening it again shows it refreshed.
        tmp.execute("INSERT INTO customers (company_name) VALUES (?)", "Acme");
        tmp.commit();
        dash.open_kpi_verification();
        QVERIFY(summary->isVisible());
        QCOMPARE(column(*summary, 2).at(10), QStringLiteral("1"));
    }
};

QTEST_MAIN(TestDashboardSummary)
#include "test_dashboard_summary.moc"
