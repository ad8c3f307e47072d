// The forms that take payment terms, a tax number and a customer's reference: the customer
// form, the order form (a new order starts from its customer's terms, a stored order keeps its
// own) and the settings tab's default terms. Terms a form does not accept are told and the form
// stays open with what was typed.
#include <QComboBox>
#include <QLineEdit>
#include <QtTest>

#include "core/payment_terms.h"
#include "storage/customer_store.h"
#include "storage/settings_store.h"
#include "support/test_support.h"
#include "test_orders_fixture.h"
#include "ui/customers/customer_dialog.h"
#include "ui/customers/customers_widget.h"
#include "ui/orders/order_dialog.h"
#include "ui/settings/settings_widget.h"

using namespace orders_test;

namespace {

long long add_customer(TempBook& db, const QString& name, std::optional<int> days) {
    Customer customer;
    customer.company_name = name;
    customer.payment_terms_days = days;
    return db.customers().add(customer);
}

QLineEdit* field(QWidget& form, const char* name) {
    auto* edit = form.findChild<QLineEdit*>(QString::fromLatin1(name));
    if (edit == nullptr) {
        qFatal("the form has no field %s", name);
    }
    return edit;
}

void choose(OrderDialog& dialog, long long customer_id) {
    dialog.customer_combo->setCurrentIndex(
        dialog.customer_combo->findData(static_cast<qlonglong>(customer_id)));
}

}  // namespace

class TestTermsForms : public QObject {
    Q_OBJECT
  private slots:
    void init() { reset_texts_and_boxes(); }

    // A new order's terms are the chosen customer's default, and follow a change of customer
    // until the user types terms of their own; the order saved from the form keeps what it
    // showed, with the customer's reference.
    void new_order_takes_the_customers_terms() {
        TempDb tmp;
        TempBook& db = tmp;
        const long long acme = add_customer(db, QStringLiteral("Acme"), 30);
        const long long beta = add_customer(db, QStringLiteral("Beta"), 0);
        const long long zeta = add_customer(db, QStringLiteral("Zeta"), std::nullopt);
        {
            OrderDialog dialog(db);
            QLineEdit* terms = field(dialog, "payment_terms_edit");
            QCOMPARE(dialog.customer_combo->currentData().toLongLong(), acme);
            QCOMPARE(terms->text(), QStringLiteral("30"));
            QVERIFY(!dialog.has_changes());
            choose(dialog, zeta);
            QCOMPARE(terms->text(), QString());
            choose(dialog, beta);
            QCOMPARE(terms->text(), QStringLiteral("0"));
            terms->setText(QStringLiteral("10"));
            choose(dialog, acme);
            QCOMPARE(terms->text(), QStringLiteral("10"));
            QCOMPARE(dialog.get_order().payment_terms_days, std::optional<int>(10));
        }

        OrdersWidget widget(db);
        when_dialog_opens<OrderDialog>([&](OrderDialog& d) {
            choose(d, beta);
            field(d, "reference_edit")->setText(QStringLiteral("  PO 2026/17  "));
        });
        widget.add_order();
        QCOMPARE(MessageBox::shown().size(), 0);
        QCOMPARE(db.row("SELECT customer_id, payment_terms_days, customer_reference FROM orders"),
                 QStringLiteral("%1|0|PO 2026/17").arg(beta));
    }

    // A stored order's form shows its own terms, none included, and a change of customer leaves
    // them as they are. A reference longer than the form takes (another program's) is kept whole.
    void stored_order_keeps_its_terms() {
        TempDb tmp;
        TempBook& db = tmp;
        const long long acme = add_customer(db, QStringLiteral("Acme"), 30);
        const long long beta = add_customer(db, QStringLiteral("Beta"), 7);
        const long long order_id = insert_order(db, OrderRow(QStringLiteral("SO-1"), acme));
        for (const std::optional<int> days : {std::optional<int>(), std::optional<int>(14)}) {
            db.execute("UPDATE orders SET payment_terms_days = ?, customer_reference = ?", days,
                       QStringLiteral("R-1"));
            db.commit();
            OrderDialog dialog(db, db.orders().order(order_id));
            QLineEdit* terms = field(dialog, "payment_terms_edit");
            QCOMPARE(terms->text(), kel::terms::field_text(days));
            QCOMPARE(field(dialog, "reference_edit")->text(), QStringLiteral("R-1"));
            choose(dialog, beta);
            QCOMPARE(terms->text(), kel::terms::field_text(days));
            QCOMPARE(dialog.get_order().payment_terms_days, days);
        }
        const QString long_reference(kCustomerReferenceChars + 50, QLatin1Char('r'));
        db.execute("UPDATE orders SET customer_reference = ?", long_reference);
        db.commit();
        OrderDialog dialog(db, db.orders().order(order_id));
        QCOMPARE(dialog.get_order().customer_reference, long_reference);
        QLineEdit* reference = field(dialog, "reference_edit");
        reference->end(false);
        QTest::keyClicks(reference, "xyz");
        QCOMPARE(reference->text(), long_reference);
    }

    // Terms out of range are told on Save; the form stays open with every field as typed and
    // saves once they are corrected. The same holds for the customer form and the order form.
    void terms_a_form_does_not_take_keep_it_open() {
        TempDb tmp;
        TempBook& db = tmp;
        CustomersWidget customers(db);
        bool kept_open = false;
        when_dialog_opens<CustomerDialog>([&](CustomerDialog& d) {
            field(d, "company_name_edit")->setText(QStringLiteral("Nordhafen GmbH"));
            field(d, "tax_number_edit")->setText(QStringLiteral(" DE811907980 "));
            field(d, "payment_terms_edit")->setText(QStringLiteral("366"));
            d.save_btn->click();
            kept_open = d.isVisible() && field(d, "tax_number_edit")->text().contains("DE811");
            field(d, "payment_terms_edit")->setText(QStringLiteral("45"));
        });
        customers.add_customer();
        QVERIFY(kept_open);
        QCOMPARE(MessageBox::shown().size(), 1);
        QCOMPARE(MessageBox::shown().first().icon, MessageBox::Icon::Warning);
        QVERIFY2(MessageBox::shown().first().text.contains(QStringLiteral("0 to 365")),
                 qPrintable(MessageBox::shown().first().text));
        QCOMPARE(db.row("SELECT company_name, tax_number, payment_terms_days FROM customers"),
                 QStringLiteral("Nordhafen GmbH|DE811907980|45"));

        MessageBox::clear();
        OrdersWidget orders(db);
        kept_open = false;
        when_dialog_opens<OrderDialog>([&](OrderDialog& d) {
            field(d, "payment_terms_edit")->setText(QStringLiteral("-1"));
            field(d, "reference_edit")->setText(QStringLiteral("PO-5"));
            d.save_btn->click();
            kept_open = d.isVisible() && field(d, "reference_edit")->text() == "PO-5";
            field(d, "payment_terms_edit")->clear();
        });
        orders.add_order();
        QVERIFY(kept_open);
        QCOMPARE(MessageBox::shown().size(), 1);
        QCOMPARE(db.row("SELECT payment_terms_days, customer_reference FROM orders"),
                 QStringLiteral("|PO-5"));
    }

    // The settings tab stores the business's default terms when the field is left; what it
    // does not take is told and the stored terms shown again; an empty field stores none.
    void settings_store_the_business_terms() {
        TempDb tmp;
        TempBook& db = tmp;
        SettingsWidget widget(db);
        QLineEdit* terms = field(widget, "payment_terms_edit");
        const auto stored = [&db] {
            return db.settings().get(QString::fromLatin1(kel::terms::kSettingKey));
        };
        QCOMPARE(terms->text(), QString());
        terms->setText(QStringLiteral(" 45 "));
        emit terms->editingFinished();
        QCOMPARE(stored(), std::optional<QString>(QStringLiteral("45")));
        QCOMPARE(terms->text(), QStringLiteral("45"));
        QCOMPARE(MessageBox::shown().size(), 0);

        terms->setText(QStringLiteral("a month"));
        emit terms->editingFinished();
        QCOMPARE(MessageBox::shown().size(), 1);
        QCOMPARE(terms->text(), QStringLiteral("45"));
        QCOMPARE(stored(), std::optional<QString>(QStringLiteral("45")));

        terms->clear();
        emit terms->editingFinished();
        QCOMPARE(stored(), std::optional<QString>(QString()));

        // Read back by a new tab.
        db.settings().set(QString::fromLatin1(kel::terms::kSettingKey), QStringLiteral("21"));
        SettingsWidget again(db);
        QCOMPARE(field(again, "payment_terms_edit")->text(), QStringLiteral("21"));
    }
};

QTEST_MAIN(TestTermsForms)
#include "test_terms_forms.moc"
