// Two desks on one book: a save or a deletion writes only over the version its form read. The
// other desk is a second connection to the same book (the book's own worker connection), its
// writes interleaved with this desk's at fixed points. A refused write leaves the book as the
// other desk left it and shows the conflict box; Reload, Overwrite and Cancel (Enter) do what
// they say. Who made a change is stored on the server and shown.

#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <memory>

#include "storage/conflict.h"
#include "storage/customer_store.h"
#include "test_orders_fixture.h"
#include "ui/common/conflict_box.h"
#include "ui/customers/customer_dialog.h"
#include "ui/customers/customers_table_model.h"
#include "ui/customers/customers_widget.h"
#include "ui/orders/order_dialog.h"
#include "ui/orders/order_history_panel.h"
#include "ui/orders/order_item_dialog.h"
#include "ui/shell/qt_texts.h"

using kel::storage::Conflict;
using namespace orders_test;

namespace {

// The conflict a write throws; nothing when it writes.
template <typename Write>
std::optional<Conflict> conflict_of(Write&& write) {
    try {
        write();
    } catch (const Conflict& conflict) {
        return conflict;
    }
    return std::nullopt;
}

// The other desk changes the order's notes through its own order form.
void other_desk_notes(kel::storage::Book& other, long long order_id, const QString& notes) {
    Order theirs = *other.orders().order(order_id);
    theirs.notes = notes;
    other.orders().save_order_form(order_id, theirs, theirs.status);
}

const MessageBox::Shown& last_box() {
    return MessageBox::shown().last();
}

constexpr auto kOverwrite = QMessageBox::Save;
constexpr auto kReload = QMessageBox::Reset;

void select_customer(CustomersWidget& widget, long long id) {
    auto* model = qobject_cast<CustomersTableModel*>(widget.list_view()->model());
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->customer_id_at(row) == id) {
            widget.list_view()->setCurrentIndex(model->index(row, 0));
            return;
        }
    }
    QFAIL("customer not listed");
}

}  // namespace

class TestDeskConflicts : public QObject {
    Q_OBJECT

  private slots:
    void init() { reset_texts_and_boxes(); }

    void orders_are_written_only_over_the_version_read() {
        TempDb tmp;
        TempBook& db = tmp;
        const auto other = tmp.book().open_for_worker();
        const long long order_id = insert_order(db, OrderRow("SO-1", insert_customer(db, "Acme")));
        const long long line = insert_item(db, order_id, 2, 0, 5);
        kel::storage::OrderStore& mine = db.orders();

        Order form = *mine.order(order_id);
        QCOMPARE(form.row_version, 1);
        other_desk_notes(*other, order_id, QStringLiteral("theirs"));
        form.notes = QStringLiteral("mine");
        form.status = QStringLiteral("CONFIRMED");
        std::optional<Conflict> conflict =
            conflict_of([&] { mine.save_order_form(order_id, form, QStringLiteral("OPEN")); });
        QVERIFY(conflict);
        QCOMPARE(conflict->kind(), Conflict::Kind::Order);
        QVERIFY(!conflict->gone());
        QCOMPARE(conflict->stored_version(), 2);
        QCOMPARE(conflict->stored_order()->notes, QStringLiteral("theirs"));
        QVERIFY(conflict->changed_at().has_value());
        // Nothing of the refused save: neither the fields nor the history row.
        QCOMPARE(db.row("SELECT notes, status, row_version FROM orders"),
                 QStringLiteral("theirs|OPEN|2"));
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM order_status_history"), 0);
        QVERIFY(!db.in_transaction());

        // With the stored version as the one expected, the same save writes.
        form.row_version = conflict->stored_version();
        mine.save_order_form(order_id, form, QStringLiteral("OPEN"));
        QCOMPARE(db.row("SELECT notes, status, row_version FROM orders"),
                 QStringLiteral("mine|CONFIRMED|3"));

        // A status change through the workflow is a change of the order: a form read before it
        // is refused. Another desk's line edit is not: the form read before it still saves.
        form = *mine.order(order_id);
        other->orders().record_status_change(order_id, QStringLiteral("CONFIRMED"),
                                             QStringLiteral("IN_PROGRESS"), std::nullopt);
        QVERIFY(conflict_of([&] { mine.save_order_form(order_id, form, form.status); }));
        form = *mine.order(order_id);
        OrderItem their_line = *other->orders().item(line);
        their_line.quantity = 4;
        their_line.calculate_total();
        other->orders().edit_item(line, their_line);
        QCOMPARE(db.row("SELECT total, row_version FROM orders"), QStringLiteral("20|4"));
        form.notes = QStringLiteral("after their line");
        QVERIFY(!conflict_of([&] { mine.save_order_form(order_id, form, form.status); }));

        // Deleting: only the version chosen; an order already gone is told as gone.
        const long long chosen = mine.order(order_id)->row_version;
        other_desk_notes(*other, order_id, QStringLiteral("changed again"));
        conflict = conflict_of([&] { mine.delete_order(order_id, chosen); });
        QVERIFY(conflict && !conflict->gone());
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM orders"), 1);
        other->orders().delete_order(order_id, conflict->stored_version());
        conflict = conflict_of([&] { mine.delete_order(order_id, chosen); });
        QVERIFY(conflict && conflict->gone());
        QVERIFY(!conflict->stored_order());
    }

    void lines_and_customers_are_written_only_over_the_version_read() {
        TempDb tmp;
        TempBook& db = tmp;
        const auto other = tmp.book().open_for_worker();
        const long long acme = insert_customer(db, "Acme");
        const long long order_id = insert_order(db, OrderRow("SO-1", acme));
        const long long first = insert_item(db, order_id, 2, 0, 5);
        const long long second = insert_item(db, order_id, 1, 0, 3);

        OrderItem form = *db.orders().item(first);
        OrderItem theirs = *other->orders().item(first);
        theirs.price = 7;
        theirs.calculate_total();
        other->orders().edit_item(first, theirs);
        form.price = 6;
        form.calculate_total();
        std::optional<Conflict> conflict = conflict_of([&] { db.orders().edit_item(first, form); });
        QVERIFY(conflict && !conflict->gone());
        QCOMPARE(conflict->kind(), Conflict::Kind::Line);
        QCOMPARE(conflict->stored_line()->price, 7.0);
        QCOMPARE(db.row("SELECT price, row_version FROM order_items WHERE item_id = ?", {first}),
                 QStringLiteral("7|2"));
        QCOMPARE(db.row("SELECT total FROM orders"), QStringLiteral("17"));
        // A deletion of the line as first read is refused too; of the stored version it goes.
        QVERIFY(conflict_of([&] { db.orders().delete_item(first, form.row_version); }));
        QCOMPARE(db.orders().delete_item(first, 2), std::optional<long long>(order_id));
        QCOMPARE(db.row("SELECT total FROM orders"), QStringLiteral("3"));
        // A line deleted on the other desk: gone, for an edit and for a deletion.
        const long long second_version = db.orders().item(second)->row_version;
        other->orders().delete_item(second, second_version);
        OrderItem gone_form = form;
        gone_form.row_version = second_version;
        conflict = conflict_of([&] { db.orders().edit_item(second, gone_form); });
        QVERIFY(conflict && conflict->gone());
        conflict = conflict_of([&] { db.orders().delete_item(second, second_version); });
        QVERIFY(conflict && conflict->gone());

        // Customers: the same for an edit and a deletion.
        Customer customer = *db.customers().find(acme);
        QCOMPARE(customer.row_version, 1);
        Customer their_customer = *other->customers().find(acme);
        their_customer.phone = QStringLiteral("011 222");
        other->customers().update(acme, their_customer);
        customer.email = QStringLiteral("office@acme.rs");
        conflict = conflict_of([&] { db.customers().update(acme, customer); });
        QVERIFY(conflict && !conflict->gone());
        QCOMPARE(conflict->kind(), Conflict::Kind::Customer);
        QCOMPARE(conflict->stored_customer()->phone, QStringLiteral("011 222"));
        QCOMPARE(db.row("SELECT phone, email, row_version FROM customers"),
                 QStringLiteral("011 222||2"));
        const long long spare = insert_customer(db, "Spare");
        const long long spare_version = db.customers().find(spare)->row_version;
        Customer their_spare = *other->customers().find(spare);
        their_spare.notes = QStringLiteral("keep");
        other->customers().update(spare, their_spare);
        QVERIFY(conflict_of([&] { db.customers().remove(spare, spare_version); }));
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM customers"), 2);
        other->customers().remove(spare, spare_version + 1);
        conflict = conflict_of([&] { db.customers().remove(spare, spare_version); });
        QVERIFY(conflict && conflict->gone());
        QVERIFY(!db.in_transaction());
    }

    void the_order_form_offers_reload_overwrite_and_cancel() {
        TempDb tmp;
        TempBook& db = tmp;
        const auto other = tmp.book().open_for_worker();
        const long long order_id = insert_order(db, OrderRow("SO-7", insert_customer(db, "Acme")));
        OrdersWidget widget(db);
        widget.refresh_data();
        select_order(widget, order_id);

        when_dialog_opens<OrderDialog>(
            [&](OrderDialog& d) {
                other_desk_notes(*other, order_id, QStringLiteral("theirs"));
                d.notes_edit->setPlainText(QStringLiteral("mine"));
                // Enter on the box is Cancel: back to the form with its values, nothing written.
                d.save_btn->click();
                QVERIFY(d.isVisible());
                QCOMPARE(d.notes_edit->toPlainText(), QStringLiteral("mine"));
                QCOMPARE(db.text("SELECT notes FROM orders"), QStringLiteral("theirs"));
                QCOMPARE(last_box().title, QStringLiteral("Changed on Another Desk"));
                QVERIFY(last_box().text.startsWith(
                    "Order SO-7 was changed on another desk after you opened it. The last change "
                    "was made "));
                QVERIFY(
                    last_box().detail.contains("Notes: stored \"theirs\", in your form \"mine\""));
                QVERIFY(last_box().detail.contains("Currency: \"EUR\" on both"));
                QCOMPARE(last_box().buttons,
                         QMessageBox::Reset | QMessageBox::Save | QMessageBox::Cancel);

                // Reload: the form shows the stored order; a save then writes over it.
                MessageBox::queue_answer(kReload);
                d.save_btn->click();
                QVERIFY(d.isVisible());
                QCOMPARE(d.notes_edit->toPlainText(), QStringLiteral("theirs"));
                d.notes_edit->setPlainText(QStringLiteral("mine after reload"));
                d.save_btn->click();
                QVERIFY(!d.isVisible());
            },
            QStringLiteral("cancel_btn"));
        widget.edit_order();
        QCOMPARE(MessageBox::shown().size(), 2);
        QCOMPARE(db.row("SELECT notes, row_version FROM orders"),
                 QStringLiteral("mine after reload|3"));

        // Overwrite: the form's values over the stored ones, its status change recorded from
        // the status stored, not the one the form was filled with.
        MessageBox::clear();
        select_order(widget, order_id);
        when_dialog_opens<OrderDialog>([&](OrderDialog& d) {
            Order theirs = *other->orders().order(order_id);
            theirs.status = QStringLiteral("CONFIRMED");
            other->orders().save_order_form(order_id, theirs, QStringLiteral("OPEN"));
            d.status_combo->setCurrentText(QStringLiteral("DRAFT"));
            MessageBox::queue_answer(kOverwrite);
        });
        widget.edit_order();
        QCOMPARE(MessageBox::shown().size(), 1);
        QVERIFY(last_box().detail.contains("Status: stored \"CONFIRMED\", in your form \"DRAFT\""));
        QCOMPARE(db.row("SELECT status, notes, row_version FROM orders"),
                 QStringLiteral("DRAFT|mine after reload|5"));
        QCOMPARE(db.table("SELECT old_status, new_status FROM order_status_history ORDER BY "
                          "history_id"),
                 (QList<QStringList>{{"OPEN", "CONFIRMED"}, {"CONFIRMED", "DRAFT"}}));

        // An order deleted meanwhile: no Overwrite; Reload closes the form.
        MessageBox::clear();
        select_order(widget, order_id);
        when_dialog_opens<OrderDialog>([&](OrderDialog& d) {
            other->orders().delete_order(order_id, 0);
            d.notes_edit->setPlainText(QStringLiteral("too late"));
            MessageBox::queue_answer(kReload);
        });
        widget.edit_order();
        QCOMPARE(last_box().text,
                 QStringLiteral("Order SO-7 was deleted on another desk after you opened it.\n\n"
                                "Reload shows the book as it is now; Cancel takes you back to "
                                "your form."));
        QCOMPARE(last_box().detail, QStringLiteral("It was deleted on another desk."));
        QCOMPARE(last_box().buttons, QMessageBox::Reset | QMessageBox::Cancel);
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM orders"), 0);
        QCOMPARE(orders_model_of(widget)->rowCount(), 0);
    }

    void deleting_what_another_desk_changed_or_deleted_while_asked() {
        TempDb tmp;
        TempBook& db = tmp;
        const auto other = tmp.book().open_for_worker();
        const long long acme = insert_customer(db, "Acme");
        OrdersWidget widget(db);

        // The order changes on the other desk while the delete question is open: Enter on the
        // conflict box keeps it, so does Reload; Delete Anyway deletes it as it is now.
        const QList<std::pair<QMessageBox::StandardButton, long long>> cases = {
            {QMessageBox::NoButton, 1}, {kReload, 1}, {kOverwrite, 0}};
        for (const auto& [answer, left] : cases) {
            MessageBox::clear();
            const long long order_id = insert_order(db, OrderRow("SO-9", acme));
            widget.refresh_data();
            select_order(widget, order_id);
            MessageBox::queue_meanwhile(
                [&] { other_desk_notes(*other, order_id, QStringLiteral("theirs")); });
            MessageBox::queue_answer(QMessageBox::Yes);
            if (answer != QMessageBox::NoButton) {
                MessageBox::queue_answer(answer);
            }
            widget.delete_order();
            QCOMPARE(MessageBox::shown().size(), 2);
            QCOMPARE(last_box().title, QStringLiteral("Changed on Another Desk"));
            QVERIFY(last_box().detail.contains("Notes: stored \"theirs\", when you chose it \"\""));
            QCOMPARE(last_box().buttons,
                     QMessageBox::Reset | QMessageBox::Save | QMessageBox::Cancel);
            QCOMPARE(scalar(db, "SELECT COUNT(*) FROM orders"), left);
            db.execute("DELETE FROM orders");
            db.commit();
        }

        // Deleted on the other desk meanwhile: told so, and nothing to overwrite.
        MessageBox::clear();
        const long long order_id = insert_order(db, OrderRow("SO-10", acme));
        const long long line = insert_item(db, order_id, 2, 0, 5);
        const long long spare_line = insert_item(db, order_id, 1, 0, 4);
        widget.refresh_data();
        select_order(widget, order_id);
        MessageBox::queue_meanwhile([&] { other->orders().delete_item(spare_line, 0); });
        MessageBox::queue_answer(QMessageBox::Yes);
        MessageBox::queue_answer(kReload);
        items_table_of(widget)->selectRow(1);
        widget.delete_item();
        QCOMPARE(last_box().text,
                 QStringLiteral("The line \"Item\" was deleted on another desk after you opened "
                                "it.\n\nReload shows the book as it is now."));
        QCOMPARE(last_box().detail, QStringLiteral("It was deleted on another desk."));
        QCOMPARE(last_box().buttons, QMessageBox::Reset | QMessageBox::Cancel);
        // Reload: the lines as the book holds them.
        QCOMPARE(items_model_of(widget)->rowCount(), 1);

        // A line changed meanwhile: Delete Anyway deletes it, and the order follows.
        MessageBox::clear();
        items_table_of(widget)->selectRow(0);
        MessageBox::queue_meanwhile([&] {
            OrderItem theirs = *other->orders().item(line);
            theirs.quantity = 3;
            theirs.calculate_total();
            other->orders().edit_item(line, theirs);
        });
        MessageBox::queue_answer(QMessageBox::Yes);
        MessageBox::queue_answer(kOverwrite);
        widget.delete_item();
        QVERIFY(last_box().detail.contains("Quantity: stored \"3\", when you chose it \"2\""));
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM order_items"), 0);
        QCOMPARE(db.row("SELECT total FROM orders"), QStringLiteral("0"));

        MessageBox::clear();
        select_order(widget, order_id);
        MessageBox::queue_meanwhile([&] { other->orders().delete_order(order_id, 0); });
        MessageBox::queue_answer(QMessageBox::Yes);
        // Even a queued Overwrite cannot bring back what is gone.
        MessageBox::queue_answer(kOverwrite);
        widget.delete_order();
        QCOMPARE(last_box().text,
                 QStringLiteral("Order SO-10 was deleted on another desk after you opened it."
                                "\n\nReload shows the book as it is now."));
        QCOMPARE(scalar(db, "SELECT COUNT(*) FROM orders"), 0);
    }

    void the_customer_form_and_deletion_meet_another_desks_change() {
        TempDb tmp;
        TempBook& db = tmp;
        const auto other = tmp.book().open_for_worker();
        const long long acme = insert_customer(db, "Acme");
        CustomersWidget widget(db);
        widget.refresh_data();
        select_customer(widget, acme);

        when_dialog_opens<CustomerDialog>([&](CustomerDialog& d) {
            Customer theirs = *other->customers().find(acme);
            theirs.phone = QStringLiteral("011 222");
            other->customers().update(acme, theirs);
            d.email_edit->setText(QStringLiteral("office@acme.rs"));
            // Enter: Cancel, the form keeps its values.
            d.save_btn->click();
            QVERIFY(d.isVisible());
            QCOMPARE(d.email_edit->text(), QStringLiteral("office@acme.rs"));
            QVERIFY(last_box().text.startsWith(
                "The customer \"Acme\" was changed on another desk after you opened it."));
            QVERIFY(last_box().detail.contains("Phone: stored \"011 222\", in your form \"\""));
            // Overwrite: the form as it is, the other desk's phone included, replaces it.
            MessageBox::queue_answer(kOverwrite);
        });
        widget.edit_customer();
        QCOMPARE(db.row("SELECT phone, email, row_version FROM customers"),
                 QStringLiteral("|office@acme.rs|3"));

        MessageBox::clear();
        select_customer(widget, acme);
        MessageBox::queue_meanwhile([&] {
            Customer theirs = *other->customers().find(acme);
            theirs.notes = QStringLiteral("keep me");
            other->customers().update(acme, theirs);
        });
        MessageBox::queue_answer(QMessageBox::Yes);
        widget.delete_customer();
        QCOMPARE(MessageBox::shown().size(), 2);
        QVERIFY(last_box().detail.contains("Notes: stored \"keep me\", when you chose it \"\""));
        QCOMPARE(db.text("SELECT notes FROM customers"), QStringLiteral("keep me"));
    }

    void who_changed_what_is_stored_and_shown() {
        TempDb tmp;
        TempBook& db = tmp;
        const auto other = tmp.book().open_for_worker();
        const long long order_id = insert_order(db, OrderRow("SO-3", insert_customer(db, "Acme")));
        other->orders().record_status_change(order_id, QStringLiteral("OPEN"),
                                             QStringLiteral("CONFIRMED"), std::nullopt);
        const long long customer = other->customers().add(Customer{});
        // The server names the desk's login; the file book names nobody.
        const QString who =
            db.backend() == Backend::Server ? db.text("SELECT session_user") : QString();
        QCOMPARE(db.text("SELECT changed_by FROM orders"), who);
        QCOMPARE(db.text("SELECT changed_by FROM order_status_history"), who);
        QCOMPARE(db.text("SELECT changed_by FROM customers WHERE customer_id = ?", {customer}),
                 who);
        QCOMPARE(db.orders().history(order_id).first().changed_by, who);

        OrdersWidget widget(db);
        widget.refresh_data();
        select_order(widget, order_id);
        auto* history = part_of<OrderHistoryPanel>(widget, "history_panel");
        QCOMPARE(history->history_table->item(0, 3)->text(), who);
        bool label_shown = false;
        QString label_text;
        when_dialog_opens<OrderDialog>(
            [&](OrderDialog& d) {
                label_shown = d.changed_by_label->isVisibleTo(&d);
                label_text = d.changed_by_label->text();
            },
            QStringLiteral("cancel_btn"));
        widget.edit_order();
        QCOMPARE(label_shown, !who.isEmpty());
        if (!who.isEmpty()) {
            QCOMPARE(label_text, QStringLiteral("Last changed by ") + who);
        }
    }

    // The conflict box as the user sees it, its details shown, in English and Chinese: saved
    // as PNG files when KEL_CONFLICT_SHOTS names a folder for them.
    void conflict_box_pictured() {
        const QString folder = qEnvironmentVariable("KEL_CONFLICT_SHOTS");
        if (folder.isEmpty()) {
            QSKIP("KEL_CONFLICT_SHOTS names no folder for the pictures");
        }
        SKIP_WITHOUT_SERVER(Backend::Server);
        TempBook db(Backend::Server);
        const auto other = db.book().open_for_worker();
        const long long order_id =
            insert_order(db, OrderRow("SO-2026-000007", insert_customer(db, "Ana d.o.o.")));
        MessageBox::set_test_mode(false);
        for (const char* language : {"en", "zh"}) {
            get_translator().set_language(QString::fromLatin1(language));
            kel::ui::install_qt_texts();  // "Show Details..." in the language, as the window has
            Order form = *db.orders().order(order_id);
            other_desk_notes(*other, order_id, QStringLiteral("Deliver to the back door"));
            form.notes = QStringLiteral("Call before delivery");
            const std::optional<Conflict> conflict =
                conflict_of([&] { db.orders().save_order_form(order_id, form, form.status); });
            QVERIFY(conflict);
            bool pictured = false;
            QTimer::singleShot(300, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (box == nullptr) {
                    return;
                }
                for (QAbstractButton* button : box->buttons()) {
                    if (box->buttonRole(button) == QMessageBox::ActionRole) {
                        button->click();  // "Show Details..."
                    }
                }
                QTest::qWait(200);
                pictured = box->grab().save(QDir(folder).filePath(
                    QStringLiteral("conflict_%1.png").arg(QLatin1String(language))));
                QTest::keyClick(box, Qt::Key_Return);
            });
            QCOMPARE(kel::ui::ask_about_conflict(nullptr, db.book(), *conflict, form,
                                                 kel::ui::ConflictAction::Save),
                     kel::ui::ConflictAnswer::Cancel);
            QVERIFY(pictured);
        }
        MessageBox::set_test_mode(true);
        get_translator().set_language(QStringLiteral("en"));
        kel::ui::install_qt_texts();
    }
};

QTEST_MAIN(TestDeskConflicts)
#include "test_desk_conflicts.moc"
