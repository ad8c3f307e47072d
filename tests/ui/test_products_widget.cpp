// The products tab and the line form's suggestions from the catalogue, on the book the run is
// for: the list's search, filter and header sort, a taken code told by the other product's
// name, deletion that archives a product used on orders, another desk's change met by the
// conflict box, and suggestions chosen with the keyboard.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "i18n/translations.h"
#include "storage/order_store.h"
#include "storage/product_store.h"
#include "support/test_support.h"
#include "ui/common/message_box.h"
#include "ui/orders/order_item_dialog.h"
#include "ui/products/product_dialog.h"
#include "ui/products/products_widget.h"

namespace {

// Builds a product in memory; nothing is stored until it is passed to add(). The tax is fixed at
// 20 and the unit is left as Product sets it, so a test that needs other values changes a copy.
Product product(const QString& code, const QString& name, double price,
                const QString& currency = QStringLiteral("EUR")) {
    Product p;
    p.code = code;
    p.name = name;
    p.price = price;
    p.currency = currency;
    p.tax_percent = 20.0;
    return p;
}

// Reads one column from top to bottom as the model displays it. The result therefore reflects the
// current filter, search and sort order, and a price comes back as formatted text such as
// "1,234.50".
QStringList column(ProductsWidget& widget, int column) {
    QStringList texts;
    for (int row = 0; row < widget.model()->rowCount(); ++row) {
        texts << widget.model()->data(widget.model()->index(row, column)).toString();
    }
    return texts;
}

// Selects by id because the row of a product shifts with the filter and the sort. QFAIL marks the
// test as failed but returns from this helper only, so the caller's next lines still run.
void select_id(ProductsWidget& widget, long long id) {
    for (int row = 0; row < widget.model()->rowCount(); ++row) {
        if (widget.model()->product_id_at(row) == id) {
            widget.list_view()->setCurrentIndex(widget.model()->index(row, 0));
            return;
        }
    }
    QFAIL("product not listed");
}

// Runs `fill` on the product form that opens next, then presses Save; a form still open after
// that is handed to `then` and closed, so a failing test ends instead of waiting.
void answer_next_form(std::function<void(ProductDialog&)> fill,
                      std::function<void(ProductDialog&)> then = nullptr) {
    // The timer fires once an event loop runs, which is the form's own loop after add_product() or
    // edit_product() opened it. So answer_next_form() must be called before them. The callbacks
    // are captured by copy, since this function has returned by then.
    QTimer::singleShot(0, [=] {
        ProductDialog* dialog = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* found = qobject_cast<ProductDialog*>(widget); found && found->isVisible()) {
                dialog = found;
            }
        }
        // On failure this returns from the lambda, so the null pointer is not used below.
        QVERIFY2(dialog != nullptr, "no product form is open");
        fill(*dialog);
        // click() runs the whole save before it returns, so a form that is still visible
        // afterwards was refused.
        dialog->save_btn->click();
        if (dialog->isVisible() && then) {
            then(*dialog);
        }
        if (dialog->isVisible()) {
            dialog->done(QDialog::Rejected);
        }
    });
}

}  // namespace

class TestProductsWidget : public QObject {
    Q_OBJECT

    std::unique_ptr<TempDb> temp;
    // Built on the book held by temp and declared after it, so it is destroyed first.
    std::unique_ptr<ProductsWidget> widget;
    // Valid only between init() and cleanup(), while temp is set.
    TempBook& db() { return *temp; }
    // Works on the same book as the widget but without its knowledge. Tests therefore refresh the
    // list after adding products here, and one uses it to act as another desk.
    kel::storage::ProductStore& store() { return db().book().products(); }

  private slots:
    // Runs once, before the first test. From here on boxes are recorded and take their answers
    // from the queue, so no test waits for a user.
    void initTestCase() { MessageBox::set_test_mode(true); }

    void init() {
        // Also undoes the switch to Chinese that the list test ends with. It comes before the
        // widget is built so that its texts start in English.
        set_language(QStringLiteral("en"));
        MessageBox::clear();
        temp = std::make_unique<TempDb>();
        widget = std::make_unique<ProductsWidget>(db());
    }

    void cleanup() {
        // The widget goes first, because it works on the book that temp owns.
        widget.reset();
        temp.reset();
    }

    void the_list_searches_filters_and_sorts_by_header() {
        // The price is picked to show both the thousands separator and the padding to two
        // decimals: 1234.5 becomes "1,234.50".
        const long long bolt = store().add(product("B-7", "Bolt M8", 1234.5));
        store().add(product(QString(), "bolt washer", 0.05));
        const long long nut = store().add(product("N-1", "Nut M8", 0.3, "USD"));
        store().set_archived(nut, true, 0);
        widget->refresh_data();

        // The nut is archived, and the filter starts on active products, so two of the three are
        // listed.
        QCOMPARE(column(*widget, kel::storage::ProductName),
                 (QStringList{"Bolt M8", "bolt washer"}));
        QCOMPARE(column(*widget, kel::storage::ProductPrice), (QStringList{"1,234.50", "0.05"}));
        QCOMPARE(column(*widget, kel::storage::ProductArchived), (QStringList{"Active", "Active"}));

        auto* shown = widget->findChild<QComboBox*>(QStringLiteral("shown_filter"));
        shown->setCurrentIndex(2);  // all products
        QCOMPARE(column(*widget, kel::storage::ProductName),
                 (QStringList{"Bolt M8", "Nut M8", "bolt washer"}));
        QCOMPARE(column(*widget, kel::storage::ProductArchived),
                 (QStringList{"Active", "Archived", "Active"}));
        QCOMPARE(column(*widget, kel::storage::ProductCurrency),
                 (QStringList{"EUR", "USD", "EUR"}));

        // The price header sorts by price, going up, then going down.
        QHeaderView* header = widget->list_view()->horizontalHeader();
        // Setting the indicator makes the header announce a sort change as a click would, without
        // depending on pixel positions. The prices run 0.05, 0.3, 1234.5, so the order is washer,
        // nut, bolt.
        header->setSortIndicator(kel::storage::ProductPrice, Qt::AscendingOrder);
        QCOMPARE(column(*widget, kel::storage::ProductName),
                 (QStringList{"bolt washer", "Nut M8", "Bolt M8"}));
        header->setSortIndicator(kel::storage::ProductPrice, Qt::DescendingOrder);
        QCOMPARE(column(*widget, kel::storage::ProductName),
                 (QStringList{"Bolt M8", "Nut M8", "bolt washer"}));

        // The search finds code or name, A-Z folded, and keeps the chosen product selected.
        select_id(*widget, bolt);
        // The letters arrive one key at a time, so the list may be rebuilt several times while the
        // selection has to survive. The descending price sort is still in force, which puts the
        // bolt at 1234.50 above the washer at 0.05.
        QTest::keyClicks(widget->search_field(), QStringLiteral("BOLT"));
        QCOMPARE(column(*widget, kel::storage::ProductName),
                 (QStringList{"Bolt M8", "bolt washer"}));
        QCOMPARE(widget->selected_product_id(), std::optional<long long>(bolt));
        // "n-1" occurs in the code N-1 and in no name, so this match comes from the code. The nut
        // is archived and still found because the filter is on all products.
        widget->search_field()->setText(QStringLiteral("n-1"));
        QCOMPARE(column(*widget, kel::storage::ProductName), QStringList{"Nut M8"});

        set_language(QStringLiteral("zh"));
        // Called after the switch so that the open widget shows the new language. The search still
        // holds "n-1", which is why a single archived row is expected.
        widget->refresh_ui_texts();
        QCOMPARE(column(*widget, kel::storage::ProductArchived), QStringList{"已归档"});
        QCOMPARE(widget->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("编码"));
    }

    // Three forms in a row: a code already in use, a missing name and a good entry. The first two
    // must leave the book as it was.
    void a_taken_code_is_told_by_the_other_products_name() {
        const long long first = store().add(product("P-1", "First product", 2.0));
        widget->refresh_data();
        answer_next_form(
            [](ProductDialog& form) {
                // The blanks around the code are deliberate: " P-1 " must still collide with the
                // stored P-1.
                form.code_edit->setText(QStringLiteral(" P-1 "));
                form.name_edit->setText(QStringLiteral("Second product"));
                form.price_spin->setValue(19.99);
            },
            [](ProductDialog& form) {
                // Refused: the form stays open with what was typed.
                QCOMPARE(form.name_edit->text(), QStringLiteral("Second product"));
            });
        widget->add_product();
        QCOMPARE(MessageBox::shown().size(), 1);
        // The message has to identify the product that holds the code, by name and id, so that the
        // user can look it up.
        const QString told = MessageBox::shown().first().text;
        QVERIFY2(told.contains(QStringLiteral("\"First product\"")), qPrintable(told));
        QVERIFY2(told.contains(QStringLiteral("ID: %1").arg(first)), qPrintable(told));
        QCOMPARE(db().scalar("SELECT COUNT(*) FROM products"), 1LL);

        // A form without a name is refused before the book is asked.
        MessageBox::clear();
        // No second callback is given, so the helper simply closes the refused form.
        answer_next_form([](ProductDialog& form) { form.code_edit->setText("P-2"); });
        widget->add_product();
        QCOMPARE(MessageBox::shown().size(), 1);
        QCOMPARE(MessageBox::shown().first().text, t(QStringLiteral("product_name_required")));

        // A good one is stored exactly and selected in the list.
        answer_next_form([](ProductDialog& form) {
            form.code_edit->setText(QStringLiteral("P-2"));
            form.name_edit->setText(QStringLiteral("  Second product "));
            form.price_spin->setValue(19.99);
        });
        widget->add_product();
        // The product just added is taken to be the one with the highest id.
        const long long second = db().scalar("SELECT MAX(product_id) FROM products");
        // The name was typed with blanks on both sides and is stored without them.
        QCOMPARE(store().find(second)->name, QStringLiteral("Second product"));
        QCOMPARE(store().find(second)->price, 19.99);
        QCOMPARE(widget->selected_product_id(), std::optional<long long>(second));
    }

    // The spare product is on no order and is really deleted; the used one is on an order line and
    // is archived instead. Both go through the same delete_product() and the same question.
    void delete_archives_a_product_used_on_orders() {
        const long long used = store().add(product("U-1", "Used one", 1.0));
        const long long spare = store().add(product("S-1", "Spare one", 1.0));
        db().exec("INSERT INTO customers (company_name) VALUES ('Buyer')");
        db().exec(
            "INSERT INTO orders (order_number, created_date, customer_id, currency, status) "
            "VALUES ('SO-1', '2026-03-01', ?, 'EUR', 'NEW')",
            {db().scalar("SELECT MAX(customer_id) FROM customers")});
        // Committed before the line is added through the order store.
        db().commit();
        OrderItem line;
        line.order_id = db().scalar("SELECT MAX(order_id) FROM orders");
        line.item_name = QStringLiteral("Used one");
        // This id ties the order line to the catalogue product, which is what the deletion below
        // has to respect.
        line.product_id = used;
        db().orders().add_item(line);
        widget->refresh_data();

        // The question's Enter answer is No: nothing happens.
        select_id(*widget, spare);
        widget->delete_product();
        QVERIFY(store().find(spare));

        // The spare product is still selected, since the first attempt changed nothing. With Yes
        // queued, the same call now deletes it.
        MessageBox::queue_answer(QMessageBox::Yes);
        widget->delete_product();
        QVERIFY(!store().find(spare));

        MessageBox::clear();
        select_id(*widget, used);
        MessageBox::queue_answer(QMessageBox::Yes);
        widget->delete_product();
        QVERIFY(store().find(used));
        QVERIFY(store().find(used)->archived);
        // The question and then the notice that the product was archived instead.
        QCOMPARE(MessageBox::shown().size(), 2);
        QVERIFY(MessageBox::shown().last().text.contains(
            QStringLiteral("a product used on orders is archived, never deleted")));
        // The list of active products no longer shows it; Bring Back does.
        QCOMPARE(widget->model()->rowCount(), 0);
        // Index 1 lists the archived products; index 2, used in the list test, lists all of them.
        widget->findChild<QComboBox*>(QStringLiteral("shown_filter"))->setCurrentIndex(1);
        select_id(*widget, used);
        auto* archive = widget->findChild<QPushButton*>(QStringLiteral("archive_btn"));
        // One button serves both directions: with an archived product selected it offers to bring
        // it back.
        QCOMPARE(archive->text(), t(QStringLiteral("restore_product")));
        archive->click();
        QVERIFY(!store().find(used)->archived);
    }

    void a_save_over_another_desks_change_meets_the_conflict_box() {
        const long long id = store().add(product("C-1", "Cable", 10.0));
        widget->refresh_data();
        select_id(*widget, id);
        // The callback runs after the form has loaded the product and before Save is pressed. The
        // other desk's change therefore lands exactly between reading and writing.
        answer_next_form([this, id](ProductDialog& form) {
            form.price_spin->setValue(11.0);
            // Another desk saves the product while the form is open.
            Product theirs = *store().find(id);
            theirs.name = QStringLiteral("Cable 3x1.5");
            // The form still holds the product as it was when opened, so its save has to be
            // recognised as outdated instead of overwriting the new name.
            store().update(id, theirs);
        });
        // Enter presses Cancel: nothing of the form is written.
        widget->edit_product();
        QCOMPARE(MessageBox::shown().size(), 1);
        QCOMPARE(MessageBox::shown().first().title, t(QStringLiteral("changed_on_another_desk")));
        // The box names the product as it is stored now, not as the form loaded it, and its detail
        // includes the 11 that was typed and would be lost.
        QVERIFY(MessageBox::shown().first().text.contains(QStringLiteral("\"Cable 3x1.5\"")));
        QVERIFY(MessageBox::shown().first().detail.contains(QStringLiteral("11")));
        // The typed price is dropped and the other desk's name stays: 10.0 and "Cable 3x1.5".
        QCOMPARE(store().find(id)->price, 10.0);
        QCOMPARE(store().find(id)->name, QStringLiteral("Cable 3x1.5"));
    }

    void the_line_form_suggests_products_and_fills_the_line() {
        store().add(product("P-100", "Vijak M6 x 40", 0.5, "USD"));
        store().add(product("P-1000", "Matica M6 x 1", 0.2));
        const long long washer = store().add(product(QString(), "Podloška M6 x 12", 0.1));
        // The unit and tax are set to values product() does not give, pak and 10 instead of 20, so
        // the checks below can tell that the line was filled from this product.
        Product kept = *store().find(washer);
        kept.unit = QStringLiteral("pak");
        kept.tax_percent = 10.0;
        store().update(washer, kept);

        OrderItemDialog dialog;
        dialog.offer_catalogue(db(), QStringLiteral("EUR"));
        dialog.show();
        // Keyboard focus needs an active window; without it the typed keys might not bring up the
        // suggestion list.
        QApplication::setActiveWindow(&dialog);
        dialog.name_edit->setFocus();
        // Lower case still finds the codes, and "p-100" begins both P-100 and P-1000. The washer
        // has no code and is not suggested.
        QTest::keyClicks(dialog.name_edit, QStringLiteral("p-100"));
        QCOMPARE(dialog.suggestion_count(), 2);
        // Another currency is shown, not converted, and marked.
        QCOMPARE(dialog.suggestion_text(0),
                 QStringLiteral("P-100 · Vijak M6 x 40 — 0.50 USD / kom"));
        QCOMPARE(dialog.suggestion_text(1),
                 QStringLiteral("P-1000 · Matica M6 x 1 — 0.20 EUR / kom"));
        // The mark is a tooltip on the suggestion: the row in USD has one because the order is in
        // EUR, and the row in EUR has none.
        const QModelIndex usd = dialog.completer->model()->index(0, 0);
        QVERIFY(usd.data(Qt::ToolTipRole).toString().contains(QStringLiteral("USD")));
        QVERIFY(!dialog.completer->model()->index(1, 0).data(Qt::ToolTipRole).isValid());
        QAbstractItemView* popup = dialog.completer->popup();
        QVERIFY(popup->isVisible());

        // Escape closes the list and leaves the form open as typed.
        QTest::keyClick(popup, Qt::Key_Escape);
        // Escape must be used up by the list. If it reached the form as well, the form would close
        // and the typed text would be lost.
        QVERIFY(!popup->isVisible());
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.name_edit->text(), QStringLiteral("p-100"));

        // Typing on asks again; arrows and Enter choose.
        dialog.name_edit->clear();
        QTest::keyClicks(dialog.name_edit, QStringLiteral("m6 x"));
        // "m6 x" occurs in all three names, so the washer without a code is now offered too.
        QCOMPARE(dialog.suggestion_count(), 3);
        QVERIFY(popup->isVisible());
        // Matica, Podloška, Vijak: the second.
        QTest::keyClick(popup, Qt::Key_Down);
        // The first Down enters the list at its top row and this one moves on to the second.
        QTest::keyClick(popup, Qt::Key_Down);
        QTest::keyClick(popup, Qt::Key_Return);
        QVERIFY(!popup->isVisible());
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.name_edit->text(), QStringLiteral("Podloška M6 x 12"));
        QCOMPARE(dialog.unit_edit->text(), QStringLiteral("pak"));
        QCOMPARE(dialog.price_spin->value(), 0.1);
        QCOMPARE(dialog.tax_spin->value(), 10.0);
        OrderItem line = dialog.get_item();
        // The line keeps the id of the chosen product besides the copied values, which links it to
        // the catalogue.
        QCOMPARE(line.product_id, std::optional<long long>(washer));
        QCOMPARE(line.price, 0.1);

        // The filled values stay editable; a name typed over is no longer the product.
        dialog.price_spin->setValue(0.15);
        QCOMPARE(dialog.get_item().price, 0.15);
        // Changing the price keeps the link to the product; changing the name, as below, removes
        // it, because the line then describes something else.
        QCOMPARE(dialog.get_item().product_id, std::optional<long long>(washer));
        QTest::keyClicks(dialog.name_edit, QStringLiteral(" XL"));
        QVERIFY(!dialog.get_item().product_id);
        dialog.done(QDialog::Rejected);
    }
};

QTEST_MAIN(TestProductsWidget)
#include "test_products_widget.moc"
