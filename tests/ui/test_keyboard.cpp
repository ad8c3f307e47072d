// The main window without a mouse: shortcuts, Enter/Delete/double-click on the tables, access
// keys, accessible names, and Qt's own buttons and file chooser in the chosen language.
#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QtTest>

#include "i18n/translations.h"
#include "support/test_support.h"
#include "ui/common/message_box.h"
#include "ui/customers/customer_dialog.h"
#include "ui/customers/customers_widget.h"
#include "ui/orders/order_dialog.h"
#include "ui/orders/orders_widget.h"
#include "ui/products/products_widget.h"
#include "ui/shell/keyboard.h"
#include "ui/shell/main_window.h"
#include "ui/shell/qt_texts.h"

namespace {

// Returns the largest customer_id after the commit, which is the new row as long as ids grow and
// nobody else inserts in between.
long long add_customer(TempBook& db, const char* name) {
    db.execute("INSERT INTO customers (company_name) VALUES (?)", name);
    db.commit();
    return db.scalar("SELECT MAX(customer_id) FROM customers");
}

// The date, currency and status are fixed in the SQL, so callers vary just the number and the
// owner. The owner must exist first: pass an id that add_customer returned.
void add_order(TempBook& db, long long customer_id, const char* number) {
    db.execute(
        "INSERT INTO orders (order_number, created_date, customer_id, currency, status) VALUES "
        "(?, '2026-01-05', ?, 'EUR', 'Draft')",
        number, customer_id);
    db.commit();
}

// The class of the dialog that `press` opens (closed again with Cancel); empty when none opens.
QString dialog_opened_by(const std::function<void()>& press) {
    QString opened;
    // Queued before press(), because a modal dialog runs its own event loop and press() does not
    // return until that loop ends. The zero timer fires inside that loop and finds the dialog
    // there.
    QTimer::singleShot(0, [&opened] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            opened = QString::fromLatin1(dialog->metaObject()->className());
            // Ends the dialog's loop, so that press() can return.
            dialog->reject();
        }
    });
    press();
    // When press() opened nothing, the timer has not fired yet and still refers to `opened`. This
    // wait lets it run before the local variable goes away.
    QTest::qWait(20);
    return opened;
}

struct Window {
    // The comma expression stores the language first and then yields the book for the MainWindow
    // constructor, since the window reads its stored language while it is being built.
    explicit Window(TempDb& tmp) : window((store_english(tmp), tmp)) {
        window.show();
        // Keyboard focus and window shortcuts work only in the active window.
        QApplication::setActiveWindow(&window);
        active = QTest::qWaitForWindowActive(&window);
        QTest::qWait(400);  // the deferred first load and stored language
        // Drops the boxes recorded during the start, so that question_count() starts from zero for
        // the test.
        MessageBox::clear();
    }
    // orders_tab() builds the tab if it was not shown yet, so this may be called before any switch
    // to it.
    OrdersWidget* orders() { return qobject_cast<OrdersWidget*>(window.orders_tab()); }
    CustomersWidget* customers() { return qobject_cast<CustomersWidget*>(window.customers_tab()); }
    static void store_english(TempBook& db) {
        // Deleting before inserting leaves exactly one row for the key, whether or not the book
        // already had one.
        db.execute("DELETE FROM settings WHERE setting_key = ?", "language");
        db.execute("INSERT INTO settings (setting_key, setting_value) VALUES (?, ?)", "language",
                   "en");
        db.commit();
    }
    // A key as the user presses it: to the widget with the keyboard. After a dialog the window
    // manager puts the window back in front; offscreen there is none, so the test does.
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        if (QApplication::activeWindow() != &window) {
            QApplication::setActiveWindow(&window);
        }
        // focusWidget() is null when no widget has the keyboard; the key then goes to the window
        // itself, where its shortcuts can still take it.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
        QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
    }
    // The tests declare their TempDb before their Window, so the window is destroyed while its
    // book still exists.
    MainWindow window;
    bool active = false;
};

// Counts the questions since the last MessageBox::clear(), not since the last key. A test that
// presses Delete twice therefore expects 1 and then 2.
int question_count() {
    int count = 0;
    for (const MessageBox::Shown& shown : MessageBox::shown()) {
        count += shown.icon == MessageBox::Icon::Question ? 1 : 0;
    }
    return count;
}

}  // namespace

class TestKeyboard : public QObject {
    Q_OBJECT
  private slots:
    // In test mode boxes are recorded and answered from a queue. A real one would wait for a click
    // that never comes.
    void initTestCase() { MessageBox::set_test_mode(true); }
    // Runs before each test function. The box record and the translator belong to the whole
    // process, and some tests leave another language set.
    void init() {
        MessageBox::clear();
        get_translator().set_language(QStringLiteral("en"));
    }

    void ctrl_digits_switch_tabs_and_land_in_the_list() {
        TempDb tmp;
        Window w(tmp);
        QVERIFY(w.active);
        // Ctrl with digit n selects index n - 1: Ctrl+2 gives index 1 and Ctrl+6 gives index 5.
        w.press(Qt::Key_2, Qt::ControlModifier);
        QCOMPARE(w.window.tabs->currentIndex(), 1);
        QCOMPARE(QApplication::focusWidget(), w.orders()->findChild<QTableView*>("orders_table"));
        w.press(Qt::Key_3, Qt::ControlModifier);
        QCOMPARE(w.window.tabs->currentIndex(), 2);
        QCOMPARE(QApplication::focusWidget(), w.customers()->list_view());
        w.press(Qt::Key_4, Qt::ControlModifier);
        QCOMPARE(w.window.tabs->currentIndex(), 3);
        QCOMPARE(QApplication::focusWidget(),
                 qobject_cast<ProductsWidget*>(w.window.built_tab(MainWindow::Tab::Products))
                     ->list_view());
        w.press(Qt::Key_6, Qt::ControlModifier);
        QCOMPARE(w.window.tabs->currentIndex(), 5);
        w.press(Qt::Key_1, Qt::ControlModifier);
        QCOMPARE(w.window.tabs->currentIndex(), 0);
    }

    void customers_tab_by_keyboard_alone() {
        TempDb tmp;
        Window w(tmp);
        w.press(Qt::Key_3, Qt::ControlModifier);
        QTableView* table = w.customers()->list_view();
        // Stored behind the window's back: F5 shows it.
        const long long id = add_customer(tmp, "Acme");
        QCOMPARE(table->model()->rowCount(), 0);
        w.press(Qt::Key_F5);
        // Retries while the event loop runs, because the reload need not be finished when the key
        // press returns.
        QTRY_COMPARE(table->model()->rowCount(), 1);
        table->setFocus();
        table->selectRow(0);

        // Enter and double-click edit the selected customer; Ctrl+N adds one.
        QCOMPARE(dialog_opened_by([&] { w.press(Qt::Key_Return); }),
                 QStringLiteral("CustomerDialog"));
        // Qt has two codes here: Key_Return is the main key and Key_Enter the one on the keypad.
        // Both have to open the dialog.
        QCOMPARE(dialog_opened_by([&] { w.press(Qt::Key_Enter); }),
                 QStringLiteral("CustomerDialog"));
        QCOMPARE(dialog_opened_by([&] {
                     // visualRect() answers in viewport coordinates, so the mouse events go to the
                     // viewport and not to the table around it.
                     const QRect cell = table->visualRect(table->model()->index(0, 0));
                     // A real double-click arrives as press, release and then the double-click
                     // event, so the first two are sent as well.
                     QTest::mousePress(table->viewport(), Qt::LeftButton, {}, cell.center());
                     QTest::mouseRelease(table->viewport(), Qt::LeftButton, {}, cell.center());
                     QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell.center());
                 }),
                 QStringLiteral("CustomerDialog"));
        QCOMPARE(dialog_opened_by([&] { w.press(Qt::Key_N, Qt::ControlModifier); }),
                 QStringLiteral("CustomerDialog"));

        // Delete asks; Enter on the question (No) keeps the customer, Yes deletes it.
        table->setFocus();
        table->selectRow(0);
        // No answer is queued, so the question ends with its default, No, and the customer must
        // still be there.
        w.press(Qt::Key_Delete);
        QCOMPARE(question_count(), 1);
        QCOMPARE(scalar(tmp, "SELECT COUNT(*) FROM customers"), 1LL);
        // Has to be queued before the key press, because the question is asked and answered inside
        // it.
        MessageBox::queue_answer(QMessageBox::Yes);
        w.press(Qt::Key_Delete);
        QCOMPARE(question_count(), 2);
        QCOMPARE(
            scalar(tmp, "SELECT COUNT(*) FROM customers WHERE customer_id = " + std::to_string(id)),
            0LL);

        // Ctrl+F puts the keyboard into the search box.
        w.press(Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(QApplication::focusWidget(), w.customers()->search_field());
    }

    void orders_tab_by_keyboard_alone() {
        TempDb tmp;
        const long long customer = add_customer(tmp, "Acme");
        // Stored before the window exists, so the window's first reads find the order and no F5 is
        // needed.
        add_order(tmp, customer, "SO-2026-000001");
        Window w(tmp);
        w.press(Qt::Key_2, Qt::ControlModifier);
        QTableView* table = w.orders()->findChild<QTableView*>("orders_table");
        QTRY_COMPARE(table->model()->rowCount(), 1);
        table->selectRow(0);
        QCOMPARE(dialog_opened_by([&] { w.press(Qt::Key_Return); }), QStringLiteral("OrderDialog"));
        QCOMPARE(dialog_opened_by([&] { w.press(Qt::Key_N, Qt::ControlModifier); }),
                 QStringLiteral("OrderDialog"));
        table->setFocus();
        w.press(Qt::Key_Delete);
        QCOMPARE(question_count(), 1);
        QCOMPARE(scalar(tmp, "SELECT COUNT(*) FROM orders"), 1LL);
        // Delete in the search box edits the text, it deletes no order.
        w.press(Qt::Key_F, Qt::ControlModifier);
        // Confirms where the keyboard is before the next Delete, since press() sends the key to
        // the focused widget. The question count then has to stay at 1.
        QCOMPARE(QApplication::focusWidget(), w.orders()->findChild<QLineEdit*>("search_edit"));
        w.press(Qt::Key_Delete);
        QCOMPARE(question_count(), 1);
    }

    void ctrl_q_closes_the_window() {
        TempDb tmp;
        Window w(tmp);
        w.press(Qt::Key_Q, Qt::ControlModifier);
        QTRY_VERIFY(!w.window.isVisible());
    }

    void accessible_names_follow_the_language() {
        TempDb tmp;
        Window w(tmp);
        QCOMPARE(w.orders()->findChild<QLineEdit*>("search_edit")->accessibleName(),
                 QStringLiteral("Search orders"));
        QCOMPARE(w.customers()->list_view()->accessibleName(), QStringLiteral("Customers"));
        QVERIFY(!w.orders()->findChild<QComboBox*>("status_filter")->accessibleName().isEmpty());
        QVERIFY(!w.orders()->findChild<QTableView*>("items_table")->accessibleName().isEmpty());
        get_translator().set_language(QStringLiteral("sr"));
        // Setting the translator's language alone relabels nothing; this call does it, and false
        // leaves out the reload of data.
        w.window.on_language_changed(false);
        QCOMPARE(w.orders()->findChild<QLineEdit*>("search_edit")->accessibleName(),
                 t(QStringLiteral("a11y_orders_search")));
        // Guards against a missing Serbian text: if t() fell back to English, the comparison
        // before this one would still pass.
        QVERIFY(w.orders()->findChild<QLineEdit*>("search_edit")->accessibleName() !=
                QStringLiteral("Search orders"));
        // Every button of the orders tab has an access key of its own.
        QSet<QChar> keys;
        for (QPushButton* button : w.orders()->findChildren<QPushButton*>()) {
            const QKeySequence mnemonic = QKeySequence::mnemonic(button->text());
            QVERIFY2(!mnemonic.isEmpty(), qPrintable(button->text()));
            // The letter after the ampersand is the key, compared in lower case because access
            // keys ignore case: "&Novi" gives at = 0 and the key n.
            const qsizetype at = button->text().indexOf(QLatin1Char('&'));
            QVERIFY2(!keys.contains(button->text().at(at + 1).toLower()),
                     qPrintable(button->text()));
            keys.insert(button->text().at(at + 1).toLower());
        }
    }

    void access_keys_data() {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("marked");
        // N, E and D differ, so each text keeps its first letter.
        QTest::newRow("first letters") << QStringList{"New Order", "Edit Order", "Delete"}
                                       << QStringList{"&New Order", "&Edit Order", "&Delete"};
        QTest::newRow("a taken first letter moves to the next word")
            << QStringList{"Edit", "Edit Item"} << QStringList{"&Edit", "Edit &Item"};
        // The second "Add" finds A taken and has no further word, so it falls back to the next
        // free letter, d.
        QTest::newRow("then to any letter")
            << QStringList{"Add", "Add"} << QStringList{"&Add", "A&dd"};
        // "&Novi" holds N although it comes later in the list. Existing keys are thus collected
        // before new ones are given, and "Nova" gets o.
        QTest::newRow("a key already there is kept and counted")
            << QStringList{"Nova", "&Novi"} << QStringList{"N&ova", "&Novi"};
        // "Čuvaj" and "Čekaj" pass over Č for the plain u and e. By the time "Čab" is reached, a
        // and b are both taken, so Č is used after all.
        QTest::newRow("Serbian letters after plain ones")
            << QStringList{"Čuvaj", "Čekaj", "ab", "ba", "Čab"}
            << QStringList{"Č&uvaj", "Č&ekaj", "&ab", "&ba", "&Čab"};
        QTest::newRow("Chinese stays as it is")
            << QStringList{"新建订单", "删除"} << QStringList{"新建订单", "删除"};
        // Qt shows "&&" as one ampersand and makes no key of it, so R is still free to be marked.
        QTest::newRow("a literal ampersand is no key")
            << QStringList{"R && D"} << QStringList{"&R && D"};
    }
    void access_keys() {
        QFETCH(QStringList, texts);
        QTEST(kel::ui::with_access_keys(texts), "marked");
    }

    void qt_buttons_and_file_chooser_speak_the_language() {
        get_translator().set_language(QStringLiteral("sr"));
        // Needed after each change of language and before the boxes below are created, because
        // standard buttons get their text at creation.
        kel::ui::install_qt_texts();
        QVERIFY(kel::ui::loaded_qt_translation_file().isEmpty());  // Debian ships no Serbian
        QMessageBox box(QMessageBox::Question, QStringLiteral("t"), QStringLiteral("q"),
                        QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(box.button(QMessageBox::Yes)->text(), QStringLiteral("&Da"));
        QCOMPARE(box.button(QMessageBox::No)->text(), QStringLiteral("&Ne"));
        QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel |
                                 QDialogButtonBox::Save | QDialogButtonBox::Open);
        QCOMPARE(buttons.button(QDialogButtonBox::Ok)->text(), QStringLiteral("U redu"));
        QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Otkaži"));
        QCOMPARE(buttons.button(QDialogButtonBox::Save)->text(), QStringLiteral("Sačuvaj"));
        QCOMPARE(buttons.button(QDialogButtonBox::Open)->text(), QStringLiteral("Otvori"));
        QFileDialog chooser;
        // A native chooser would take its words from the platform; Qt's own one passes its labels
        // through the installed translations.
        chooser.setOption(QFileDialog::DontUseNativeDialog);
        QCOMPARE(chooser.labelText(QFileDialog::LookIn), QStringLiteral("Traži u:"));
        QCOMPARE(chooser.labelText(QFileDialog::FileName), QStringLiteral("&Ime datoteke:"));

        // German: the catalogue's words first, Qt's shipped file for the rest.
        get_translator().set_language(QStringLiteral("de"));
        kel::ui::install_qt_texts();
        QVERIFY2(kel::ui::loaded_qt_translation_file().contains(QLatin1String("qtbase_de")),
                 "qt6-translations-l10n is missing");
        // "&Yes" has a key in the catalogue, while "Sidebar" stands for the texts that come from
        // Qt's own file.
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("&Ja"));
        QCOMPARE(QCoreApplication::translate("QFileDialog", "Sidebar"),
                 QStringLiteral("Seitenleiste"));
        // init() resets the translator's language but not the installed Qt texts, so this test
        // puts both back for the tests after it.
        get_translator().set_language(QStringLiteral("en"));
        kel::ui::install_qt_texts();
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("&Yes"));
    }

    void every_qt_text_has_its_key_in_every_language() {
        const Translator& translator = get_translator();
        const QStringList languages = translator.translations.keys();
        // With an empty catalogue the inner loop would check nothing and the test would pass.
        QVERIFY(languages.size() >= 5);
        for (const char* source : {"&Yes", "&No", "OK", "Cancel", "Save", "Open"}) {
            const QString key = kel::ui::qt_text_key("QPlatformTheme", source);
            QVERIFY2(!key.isEmpty(), source);
            for (const QString& language : languages) {
                // value() yields an empty string for an absent key, so a missing text and a blank
                // one both fail, and the message names the language and the key.
                QVERIFY2(!translator.translations.value(language).value(key).isEmpty(),
                         qPrintable(language + QLatin1Char(' ') + key));
            }
        }
    }
};

QTEST_MAIN(TestKeyboard)
#include "test_keyboard.moc"
