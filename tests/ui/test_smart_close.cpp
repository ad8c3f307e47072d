// The smart-close list over several pages of candidates, its ticks, and closing the ticked
// orders on a worker that can be cancelled.

#include <SQLiteCpp/Database.h>
#include <QLabel>
#include <QSignalSpy>
#include <algorithm>
#include <vector>

#include "storage/book_reader.h"
#include "test_orders_fixture.h"
#include "ui/common/progress_task.h"
#include "ui/orders/smart_close_dialog.h"
#include "ui/orders/smart_close_model.h"

using namespace orders_test;

namespace {

// One stored order of the fixture and what the list should make of it.
struct Stored {
    long long id = 0;
    QString number;
    QString status;
    double fulfillment = 0.0;
    QString last_activity;
    bool has_items = false;
};

// `count` orders of one customer in a spread of statuses, fulfilments, idle days and lines:
// some are no candidates at all (settled, under 85 %, idle under 14 days), and of the
// candidates some may close and others would be refused (wrong status, not fulfilled, no
// lines). Stored in one transaction.
std::vector<Stored> store_spread(TempBook& db, int count) {
    const long long customer = insert_customer(db, QStringLiteral("Acme"));
    const QStringList statuses{"DELIVERED", "READY",     "IN_PROGRESS", "DELIVERED",
                               "CLOSED",    "DELIVERED", "CANCELLED"};
    const std::vector<double> fulfilments{100, 85, 90, 100, 80, 100};
    std::vector<Stored> stored;
    for (int i = 0; i < count; ++i) {
        Stored order;
        order.number = QStringLiteral("SC-%1").arg(i, 4, 10, QLatin1Char('0'));
        order.status = statuses.at(i % statuses.size());
        order.fulfillment = fulfilments[static_cast<std::size_t>(i) % fulfilments.size()];
        // 10 to 49 days idle, so that many share a day and the key decides.
        order.last_activity = days_ago(10 + (i * 7) % 40);
        order.has_items = i % 11 != 0;
        db.execute(
            "INSERT INTO orders (order_number, created_date, customer_id, status, "
            "fulfillment_percent, last_activity) VALUES (?, '2025-01-01', ?, ?, ?, ?)",
            order.number, customer, order.status, order.fulfillment, order.last_activity);
        order.id = scalar(db, "SELECT MAX(order_id) FROM orders");
        if (order.has_items) {
            db.execute(
                "INSERT INTO order_items (order_id, item_name, quantity, delivered_qty, price, "
                "total) VALUES (?, 'Item', 1, 1, 1, 1)",
                order.id);
        }
        stored.push_back(order);
    }
    db.commit();
    return stored;
}

long long count_of(TempBook& db, const QString& sql) {
    return scalar(db, sql.toStdString());
}

SmartCloseModel* model_of(const SmartCloseDialog& dialog) {
    return part_of<SmartCloseModel>(dialog, "smart_close_model");
}

QPushButton* button_of(const SmartCloseDialog& dialog, const char* name) {
    return part_of<QPushButton>(dialog, name);
}

// What the list shows on `row`: number, status, tick, and whether a refusal is given.
QString shown_row(const SmartCloseModel& model, int row) {
    const QString refusal = model.index(row, SmartCloseModel::REFUSAL).data().toString();
    return model.index(row, SmartCloseModel::NUMBER).data().toString() + "|" +
           model.index(row, SmartCloseModel::STATUS).data().toString() + "|" +
           (model.index(row, SmartCloseModel::TICK).data(Qt::CheckStateRole).toInt() == Qt::Checked
                ? "ticked"
                : "unticked") +
           "|" +
           ((model.flags(model.index(row, SmartCloseModel::TICK)) & Qt::ItemIsUserCheckable)
                ? "tickable"
                : "not tickable") +
           "|" + (refusal.isEmpty() ? "" : "refused");
}

}  // namespace

class TestSmartClose : public QObject {
    Q_OBJECT
  private slots:
    void init() { reset_texts_and_boxes(); }

    // Several pages of candidates: listed in the order the suggestions always had (fullest
    // first, then longest idle), each with the workflow's verdict; refused ones cannot be
    // ticked; the user's unticks (Space on the current row, a click on the box, Tick None /
    // Tick All) decide which orders are closed, and only those are.
    void a_list_of_several_pages_closes_what_stays_ticked() {
        TempDb tmp;
        TempBook& db = tmp;
        const std::vector<Stored> stored = store_spread(db, 500);
        const QString cutoff = days_ago(14);
        std::vector<Stored> expected;
        for (const Stored& order : stored) {
            if (order.status != "CLOSED" && order.status != "CANCELLED" &&
                order.fulfillment >= 85.0 && order.last_activity <= cutoff) {
                expected.push_back(order);
            }
        }
        std::sort(expected.begin(), expected.end(), [](const Stored& a, const Stored& b) {
            if (a.fulfillment != b.fulfillment) {
                return a.fulfillment > b.fulfillment;
            }
            if (a.last_activity != b.last_activity) {
                return a.last_activity < b.last_activity;
            }
            return a.id < b.id;
        });
        QStringList expected_rows;
        long long closable = 0;
        for (const Stored& order : expected) {
            const bool may_close =
                order.status == "DELIVERED" && order.fulfillment >= 100.0 && order.has_items;
            closable += may_close ? 1 : 0;
            expected_rows << order.number + "|" + order.status + "|" +
                                 (may_close ? "ticked|tickable|" : "unticked|not tickable|refused");
        }
        QVERIFY(expected.size() > 2 * SmartCloseModel::kPageRows);
        QVERIFY(closable > 10 && closable < static_cast<long long>(expected.size()));

        OrdersWidget widget(db);
        QSignalSpy changed(&widget, &OrdersWidget::order_changed);
        QStringList rows;
        QString info;
        std::vector<long long> unticked;
        bool refused_ticked = true;
        bool close_enabled_with_none = true;
        when_dialog_opens<SmartCloseDialog>(
            [&](SmartCloseDialog& dialog) {
                SmartCloseModel& model = *model_of(dialog);
                for (int row = 0; row < model.rowCount(); ++row) {
                    rows << shown_row(model, row);
                }
                info = part_of<QLabel>(dialog, "info_label")->text();
                auto* table = part_of<QTableView>(dialog, "smart_close_table");
                const auto first_row = [&](bool may_close, int from) {
                    int row = from;
                    while (row < model.rowCount() && model.closable_at(row) != may_close) {
                        ++row;
                    }
                    return row;
                };
                // Space on the last closable row, past the first page, whichever cell is
                // current.
                int spaced = model.rowCount() - 1;
                while (spaced > 0 && !model.closable_at(spaced)) {
                    --spaced;
                }
                table->setCurrentIndex(model.index(spaced, SmartCloseModel::CUSTOMER));
                QTest::keyClick(table, Qt::Key_Space);
                // A click on the box of a row of the first page (the view's own handling).
                const int clicked = first_row(true, 0);
                model.setData(model.index(clicked, SmartCloseModel::TICK), Qt::Unchecked,
                              Qt::CheckStateRole);
                QVERIFY(spaced >= SmartCloseModel::kPageRows && clicked < spaced);
                unticked = {model.order_id_at(clicked), model.order_id_at(spaced)};
                // A refused row stays unticked whichever way it is asked.
                const int refused = first_row(false, 0);
                table->setCurrentIndex(model.index(refused, SmartCloseModel::NUMBER));
                QTest::keyClick(table, Qt::Key_Space);
                model.setData(model.index(refused, SmartCloseModel::TICK), Qt::Checked,
                              Qt::CheckStateRole);
                refused_ticked = model.ticked_at(refused);
                // Tick None empties the choice; Tick All brings every closable one back, and
                // the two unticks are made again.
                button_of(dialog, "tick_none_btn")->click();
                close_enabled_with_none = button_of(dialog, "close_selected_btn")->isEnabled() ||
                                          !dialog.ticked_order_ids().empty();
                button_of(dialog, "tick_all_btn")->click();
                QCOMPARE(model.ticked_count(), closable);
                table->setCurrentIndex(model.index(spaced, SmartCloseModel::STATUS));
                QTest::keyClick(table, Qt::Key_Space);
                model.set_ticked(clicked, false);
            },
            QStringLiteral("close_selected_btn"));
        widget.show_smart_close();

        QCOMPARE(rows, expected_rows);
        QCOMPARE(info, QStringLiteral("Found %1 order(s) suggested for closing\n(fulfillment 85% "
                                      "or more, no activity for 14 days or more)\n%2 of them "
                                      "cannot be closed as they stand: they are listed with the "
                                      "reason and not ticked.")
                           .arg(expected.size())
                           .arg(static_cast<long long>(expected.size()) - closable));
        QVERIFY(!refused_ticked);
        QVERIFY(!close_enabled_with_none);
        QCOMPARE(unticked.size(), std::size_t{2});

        const long long to_close = closable - 2;
        QCOMPARE(MessageBox::shown().size(), 1);
        QCOMPARE(MessageBox::shown().last().icon, MessageBox::Icon::Information);
        QCOMPARE(MessageBox::shown().last().text,
                 QStringLiteral("Closed %1 of %1 ticked order(s).").arg(to_close));
        QCOMPARE(changed.count(), 1);
        // Exactly the ticked ones are closed, each with its history row; nothing else moved.
        for (const Stored& order : stored) {
            const bool closed_now =
                std::any_of(expected.begin(), expected.end(),
                            [&](const Stored& e) {
                                return e.id == order.id && e.status == "DELIVERED" &&
                                       e.fulfillment >= 100.0 && e.has_items;
                            }) &&
                std::find(unticked.begin(), unticked.end(), order.id) == unticked.end();
            const QString status =
                text_of(db, QStringLiteral("SELECT status FROM orders WHERE order_id = %1")
                                .arg(order.id)
                                .toStdString());
            QCOMPARE(status, closed_now ? QStringLiteral("CLOSED") : order.status);
        }
        QCOMPARE(count_of(db,
                          "SELECT COUNT(*) FROM order_status_history WHERE old_status = "
                          "'DELIVERED' AND new_status = 'CLOSED'"),
                 to_close);
        QCOMPARE(count_of(db, "SELECT COUNT(*) FROM order_status_history"), to_close);
    }

    // Cancelled half-way: every ticked order is either closed with exactly one history row,
    // or as it was with none; the box gives the number really closed and says it was
    // cancelled; the list is reloaded once.
    void a_cancelled_close_leaves_each_order_whole() {
        TempDb tmp;
        TempBook& db = tmp;
        const long long acme = insert_customer(db, "Acme");
        std::vector<long long> ids;
        for (int i = 0; i < 40; ++i) {
            db.execute(
                "INSERT INTO orders (order_number, created_date, customer_id, status, "
                "fulfillment_percent, last_activity) VALUES (?, '2025-01-01', ?, 'DELIVERED', "
                "100, ?)",
                QStringLiteral("D-%1").arg(i), acme, days_ago(20 + i));
            ids.push_back(scalar(db, "SELECT MAX(order_id) FROM orders"));
            db.execute(
                "INSERT INTO order_items (order_id, item_name, quantity, delivered_qty, price, "
                "total) VALUES (?, 'Item', 1, 1, 1, 1)",
                ids.back());
        }
        db.commit();
        OrdersWidget widget(db);
        QSignalSpy changed(&widget, &OrdersWidget::order_changed);
        // Enter in the list closes the ticked orders.
        when_dialog_opens<SmartCloseDialog>(
            [](SmartCloseDialog& dialog) {
                QTest::keyClick(part_of<QTableView>(dialog, "smart_close_table"), Qt::Key_Return);
            },
            QStringLiteral("cancel_btn"));
        ProgressTask::cancel_next_after_reports(15);
        widget.show_smart_close();

        long long closed = 0;
        for (long long id : ids) {
            const QString state = db.row(
                "SELECT o.status, o.closed_at IS NOT NULL, (SELECT COUNT(*) FROM "
                "order_status_history h WHERE h.order_id = o.order_id) FROM orders o WHERE "
                "o.order_id = ?",
                {id});
            QVERIFY2(state == "CLOSED|1|1" || state == "DELIVERED|0|0", qPrintable(state));
            closed += state.startsWith("CLOSED") ? 1 : 0;
        }
        QVERIFY2(closed > 0 && closed < 40, qPrintable(QString::number(closed)));
        QCOMPARE(MessageBox::shown().size(), 1);
        QCOMPARE(MessageBox::shown().last().icon, MessageBox::Icon::Warning);
        QCOMPARE(MessageBox::shown().last().text,
                 QStringLiteral("Closed %1 of 40 ticked order(s).\n\nClosing was cancelled: the "
                                "orders not closed by then were left as they were.")
                     .arg(closed));
        QCOMPARE(changed.count(), 1);
        if (db.file() != nullptr) {
            QCOMPARE(text_of(db, "PRAGMA integrity_check"), QStringLiteral("ok"));
        }
    }

    // Another program holds the write lock: the first order cannot be closed, the pass ends
    // there, the box says the book is busy, and nothing is written or reloaded.
    void a_held_write_lock_ends_the_pass_and_writes_nothing() {
        FILE_BOOK_ONLY();
        TempDb tmp;
        TempBook& db = tmp;
        const long long acme = insert_customer(db, "Acme");
        for (int i = 0; i < 3; ++i) {
            const long long id = insert_order(db, OrderRow(QStringLiteral("D-%1").arg(i), acme)
                                                      .in("DELIVERED")
                                                      .fulfilled(100)
                                                      .active(days_ago(30)));
            insert_item(db, id, 1, 1, 1);
        }
        OrdersWidget widget(db);
        QSignalSpy changed(&widget, &OrdersWidget::order_changed);
        SQLite::Database other(tmp.path().toStdString(), SQLite::OPEN_READWRITE);
        other.exec("BEGIN IMMEDIATE");
        QTest::ignoreMessage(QtCriticalMsg, "Error transitioning status: database is locked");
        QTest::ignoreMessage(QtCriticalMsg, "Error in smart close: database is locked");
        when_dialog_opens<SmartCloseDialog>([](SmartCloseDialog&) {},
                                            QStringLiteral("close_selected_btn"));
        widget.show_smart_close();
        other.exec("ROLLBACK");

        QCOMPARE(MessageBox::shown().size(), 1);
        QCOMPARE(MessageBox::shown().last().icon, MessageBox::Icon::Warning);
        QCOMPARE(MessageBox::shown().last().text,
                 QStringLiteral("Closed 0 of 3 ticked order(s).\n\nThe book is busy — another "
                                "program is writing to it. Nothing was saved; try again in a "
                                "moment."));
        QCOMPARE(count_of(db, "SELECT COUNT(*) FROM orders WHERE status = 'DELIVERED'"), 3);
        QCOMPARE(count_of(db, "SELECT COUNT(*) FROM order_status_history"), 0);
        QCOMPARE(changed.count(), 0);
    }

    // With the reads on their own thread, the list is up before the candidates are found: it
    // says it is looking and offers nothing to close until they arrive.
    void the_list_opens_before_the_candidates_are_found() {
        TempDb tmp;
        TempBook& db = tmp;
        store_spread(db, 120);
        BookReader::set_run_inline(false);
        {
            SmartCloseDialog dialog(db, QDate::currentDate().addDays(-14));
            QSignalSpy read(&dialog, &SmartCloseDialog::candidates_read);
            QCOMPARE(dialog.state(), SmartCloseDialog::State::Reading);
            QCOMPARE(part_of<QLabel>(dialog, "info_label")->text(),
                     QStringLiteral("Looking for orders to suggest for closing…"));
            QVERIFY(!button_of(dialog, "close_selected_btn")->isEnabled());
            QCOMPARE(dialog.candidate_count(), 0);
            QVERIFY(read.wait(10000));
            QCOMPARE(dialog.state(), SmartCloseDialog::State::Listed);
            QVERIFY(dialog.candidate_count() > 0);
            QVERIFY(button_of(dialog, "close_selected_btn")->isEnabled());
            // The first rows follow from the same thread.
            SmartCloseModel& model = *model_of(dialog);
            model.index(0, SmartCloseModel::NUMBER).data();
            QVERIFY(QTest::qWaitFor([&] {
                return model.index(0, SmartCloseModel::NUMBER).data().toString().startsWith("SC-");
            }));
        }
        BookReader::set_run_inline(true);
    }
};

QTEST_MAIN(TestSmartClose)
#include "test_smart_close.moc"
