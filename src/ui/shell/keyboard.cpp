/*
 * Gives the main window its keyboard use: window-wide shortcuts, row keys in the tables,
 * accessible names and Alt access keys on buttons. The window-wide shortcuts look up the current
 * page when pressed, so they also serve tabs built later. Table keys are wired per tab, at
 * installation for tabs that exist by then and on the window's signal for the rest. The texts are
 * applied after each wiring and can be applied again at any time, since names are simply
 * overwritten and a button that has an access key keeps it.
 */
#include "ui/shell/keyboard.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QShortcut>
#include <QTabWidget>
#include <QTableView>
#include <functional>

#include "i18n/translations.h"
#include "ui/customers/customers_widget.h"
#include "ui/dashboard/dashboard_widget.h"
#include "ui/orders/orders_widget.h"
#include "ui/products/products_widget.h"
#include "ui/settings/settings_widget.h"
#include "ui/shell/main_window.h"

namespace kel::ui {
namespace {

// The tabs as built so far: nothing here builds a tab.
OrdersWidget* orders_of(const MainWindow& window) {
    // A tab not built yet gives null, and qobject_cast passes null through, so callers test the
    // result before using it.
    return qobject_cast<OrdersWidget*>(window.built_tab(MainWindow::Tab::Orders));
}
CustomersWidget* customers_of(const MainWindow& window) {
    return qobject_cast<CustomersWidget*>(window.built_tab(MainWindow::Tab::Customers));
}
ProductsWidget* products_of(const MainWindow& window) {
    return qobject_cast<ProductsWidget*>(window.built_tab(MainWindow::Tab::Products));
}

// The owner is both parent and receiver, so shortcut and connection end with it. Binding the same
// keys twice where both contexts apply makes them ambiguous, and Qt then runs neither action.
void on_keys(QWidget* owner, const QKeySequence& keys, Qt::ShortcutContext context,
             const std::function<void()>& action) {
    auto* shortcut = new QShortcut(keys, owner);
    shortcut->setContext(context);
    QObject::connect(shortcut, &QShortcut::activated, owner, action);
}

// Enter and double-click edit the table's current row; Delete deletes it (the tab asks first).
void wire_table(QTableView* table, const std::function<void()>& edit,
                const std::function<void()>& remove) {
    if (!table) {
        return;
    }
    // Return and the keypad's Enter are separate keys in Qt, hence two shortcuts. The widget
    // context limits them to the table that has the focus, so Delete in a search field still edits
    // text and the two tables of the orders tab don't clash.
    on_keys(table, QKeySequence(Qt::Key_Return), Qt::WidgetShortcut, edit);
    on_keys(table, QKeySequence(Qt::Key_Enter), Qt::WidgetShortcut, edit);
    on_keys(table, QKeySequence(QKeySequence::Delete), Qt::WidgetShortcut, remove);
    // The clicked index is dropped because the action takes no row: the tab works out for itself
    // what to edit.
    QObject::connect(table, &QAbstractItemView::doubleClicked, table, [edit]() { edit(); });
}

QWidget* current_page(const MainWindow& window) {
    return window.tabs ? window.tabs->currentWidget() : nullptr;
}

void focus_search(const MainWindow& window) {
    QLineEdit* search = nullptr;
    // The pointer is tested before the comparison because with no page and no such tab both sides
    // would be null and count as equal.
    if (auto* orders = orders_of(window); orders && current_page(window) == orders) {
        search = orders->findChild<QLineEdit*>("search_edit");
    } else if (auto* customers = customers_of(window);
               customers && current_page(window) == customers) {
        search = customers->search_field();
    } else if (auto* products = products_of(window); products && current_page(window) == products) {
        search = products->search_field();
    }
    // Tabs without a branch above leave this null, and the shortcut does nothing there. Selecting
    // the old text lets the next typed word replace it.
    if (search) {
        search->setFocus(Qt::ShortcutFocusReason);
        search->selectAll();
    }
}

void reload_current(const MainWindow& window) {
    QWidget* page = current_page(window);
    // qobject_cast yields null for a null page as well as for another type, so no page, or a page
    // not listed here, simply falls through.
    if (auto* dashboard = qobject_cast<DashboardWidget*>(page)) {
        dashboard->refresh_data();
    } else if (auto* orders = qobject_cast<OrdersWidget*>(page)) {
        orders->refresh_data();
    } else if (auto* customers = qobject_cast<CustomersWidget*>(page)) {
        customers->refresh_data();
    } else if (auto* products = qobject_cast<ProductsWidget*>(page)) {
        products->refresh_data();
    }
}

void add_on_current(const MainWindow& window) {
    QWidget* page = current_page(window);
    if (auto* orders = qobject_cast<OrdersWidget*>(page)) {
        orders->add_order();
    } else if (auto* customers = qobject_cast<CustomersWidget*>(page)) {
        customers->add_customer();
    } else if (auto* products = qobject_cast<ProductsWidget*>(page)) {
        products->add_product();
    }
}

// After Ctrl+1…6 the keyboard lands where work starts: the list of the orders, customers or
// products tab.
void show_tab(const MainWindow& window, int index) {
    // The shortcuts are made for a fixed number of tabs, so the window may hold fewer pages than
    // there are keys.
    if (!window.tabs || index >= window.tabs->count()) {
        return;
    }
    window.tabs->setCurrentIndex(index);
    // Read after the switch, so the focus goes into the tab now showing and not the one just left.
    QWidget* page = window.tabs->currentWidget();
    if (auto* orders = qobject_cast<OrdersWidget*>(page)) {
        orders->findChild<QTableView*>("orders_table")->setFocus(Qt::ShortcutFocusReason);
    } else if (auto* customers = qobject_cast<CustomersWidget*>(page)) {
        customers->list_view()->setFocus(Qt::ShortcutFocusReason);
    } else if (auto* products = qobject_cast<ProductsWidget*>(page)) {
        products->list_view()->setFocus(Qt::ShortcutFocusReason);
    } else if (page) {
        page->setFocus(Qt::ShortcutFocusReason);
    }
}

void set_name(QWidget* widget, const char* key, const char* fallback) {
    if (widget) {
        widget->setAccessibleName(t(QString::fromLatin1(key), QString::fromUtf8(fallback)));
    }
}

// The visible text of a label without its access key and closing colon.
QString plain_label(const QLabel* label) {
    QString text = label->text();
    text.remove(QLatin1Char('&'));
    // A loop, because spaces and colons can be mixed at the end: "&Language : " loses a space, the
    // colon and another space, and leaves "Language".
    while (text.endsWith(QLatin1Char(':')) || text.endsWith(QLatin1Char(' '))) {
        text.chop(1);
    }
    return text;
}

void mark_buttons(QWidget* page) {
    if (!page) {
        return;
    }
    // The search goes through nested widgets too, so all buttons of the page share one set of
    // letters.
    const QList<QPushButton*> buttons = page->findChildren<QPushButton*>();
    QStringList texts;
    for (const QPushButton* button : buttons) {
        texts << button->text();
    }
    const QStringList marked = with_access_keys(texts);
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        // The result has the same order and length as the input, so one index serves both lists.
        // Buttons whose text is unchanged are left alone.
        if (buttons.at(i)->text() != marked.at(i)) {
            buttons.at(i)->setText(marked.at(i));
        }
    }
}

bool is_plain_letter(QChar c) {
    return c.isLetter() && c.unicode() < 0x0250;  // Latin letters, typed with Alt on any layout
}

// The position of the access key a text already has, or -1.
qsizetype existing_key(const QString& text) {
    // Stops one short of the end, so a lone "&" as the last character is not taken for a key.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('&')) {
            if (text.at(i + 1) != QLatin1Char('&')) {
                return i + 1;
            }
            // Steps over the second half of "&&", which Qt draws as a plain ampersand. Without it
            // "R&&D" would seem to have the key D; "Save && &close" correctly gives 9, the
            // position of the "c".
            ++i;
        }
    }
    return -1;
}

}  // namespace

// Works in two rounds: letters already marked are reserved first, then the other texts get theirs
// in list order, so earlier texts choose first. For "Add", "Add item", "Add" the result is "&Add",
// "Add &item", "A&dd". Letters are compared in lower case, as Alt makes no difference between
// cases.
QStringList with_access_keys(const QStringList& texts) {
    QSet<QChar> taken;
    // Reserving comes before any choice so that a later text's own key is respected: with "Save"
    // and "&Send", S is gone and the first becomes "S&ave".
    for (const QString& text : texts) {
        const qsizetype at = existing_key(text);
        if (at >= 0) {
            taken.insert(text.at(at).toLower());
        }
    }
    QStringList out = texts;
    for (QString& text : out) {
        if (existing_key(text) >= 0) {
            continue;
        }
        // Word starts in ASCII, any ASCII letter, word starts in other Latin, any Latin letter.
        qsizetype chosen = -1;
        // Even passes accept only word starts and the first two only ASCII, so "Über" gets "Ü&ber"
        // in the second pass before its Ü is considered in the third.
        for (int pass = 0; pass < 4 && chosen < 0; ++pass) {
            const bool word_start_only = pass % 2 == 0;
            const bool ascii_only = pass < 2;
            for (qsizetype i = 0; i < text.size(); ++i) {
                const QChar c = text.at(i);
                if (!is_plain_letter(c) || (ascii_only && c.unicode() >= 0x80) ||
                    taken.contains(c.toLower())) {
                    continue;
                }
                // A word starts at the first character or after anything that is neither letter
                // nor digit, such as a space, hyphen or bracket.
                if (word_start_only && i > 0 && text.at(i - 1).isLetterOrNumber()) {
                    continue;
                }
                chosen = i;
                break;
            }
        }
        // A text with no free letter stays unmarked. The letter is recorded before the insertion,
        // which moves it one place on and leaves the "&" at this position.
        if (chosen >= 0) {
            taken.insert(text.at(chosen).toLower());
            text.insert(chosen, QLatin1Char('&'));
        }
    }
    return out;
}

// Meant to run once per window: a second call would bind the same keys again and make them
// ambiguous. The actions may hold a reference to the window because the shortcuts are its children
// and end with it.
void install_keyboard(MainWindow& window) {
    on_keys(&window, QKeySequence::New, Qt::WindowShortcut,
            [&window]() { add_on_current(window); });
    on_keys(&window, QKeySequence::Find, Qt::WindowShortcut, [&window]() { focus_search(window); });
    on_keys(&window, QKeySequence(Qt::Key_F5), Qt::WindowShortcut,
            [&window]() { reload_current(window); });
    // Spelled out because Qt's standard quit key has no binding on Windows. close() goes through
    // the window's close event, which can still refuse.
    on_keys(&window, QKeySequence(Qt::CTRL | Qt::Key_Q), Qt::WindowShortcut,
            [&window]() { window.close(); });
    for (int i = 0; i < MainWindow::kTabCount; ++i) {
        // Qt's digit keys are consecutive, so index 0 gets Ctrl+1 and index 5 gets Ctrl+6; this
        // holds up to nine tabs. The index is captured by value, as the loop variable is gone when
        // the key is pressed.
        on_keys(&window, QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_1 + i)),
                Qt::WindowShortcut, [&window, i]() { show_tab(window, i); });
    }
    // The tables of a tab are wired when the tab is built.
    const auto wire_tab = [&window](QWidget* tab) {
        if (auto* orders = qobject_cast<OrdersWidget*>(tab)) {
            wire_table(
                orders->findChild<QTableView*>("orders_table"),
                [orders]() { orders->edit_order(); }, [orders]() { orders->delete_order(); });
            wire_table(
                orders->findChild<QTableView*>("items_table"), [orders]() { orders->edit_item(); },
                [orders]() { orders->delete_item(); });
        }
        if (auto* customers = qobject_cast<CustomersWidget*>(tab)) {
            wire_table(
                customers->list_view(), [customers]() { customers->edit_customer(); },
                [customers]() { customers->delete_customer(); });
        }
        if (auto* products = qobject_cast<ProductsWidget*>(tab)) {
            wire_table(
                products->list_view(), [products]() { products->edit_product(); },
                [products]() { products->delete_product(); });
        }
        apply_keyboard_texts(window);
    };
    // Tabs built before the connection below would never be reported by the signal, so they are
    // wired here by hand.
    for (int i = 0; i < MainWindow::kTabCount; ++i) {
        if (QWidget* tab = window.built_tab(static_cast<MainWindow::Tab>(i))) {
            wire_tab(tab);
        }
    }
    QObject::connect(&window, &MainWindow::tab_built, &window, wire_tab);
    apply_keyboard_texts(window);
}

// Skips tabs that are not built. Run it again after the visible texts change: new button texts
// come without access keys, and the names should follow the language.
void apply_keyboard_texts(MainWindow& window) {
    if (OrdersWidget* orders = orders_of(window)) {
        set_name(orders->findChild<QLineEdit*>("search_edit"), "a11y_orders_search",
                 "Search orders");
        set_name(orders->findChild<QComboBox*>("status_filter"), "a11y_status_filter",
                 "Filter orders by status");
        set_name(orders->findChild<QTableView*>("orders_table"), "a11y_orders_table", "Orders");
        set_name(orders->findChild<QTableView*>("items_table"), "a11y_order_lines_table",
                 "Lines of the chosen order");
    }
    if (CustomersWidget* customers = customers_of(window)) {
        set_name(customers->search_field(), "a11y_customers_search", "Search customers");
        set_name(customers->list_view(), "a11y_customers_table", "Customers");
    }
    if (ProductsWidget* products = products_of(window)) {
        set_name(products->search_field(), "a11y_products_search", "Search products");
        set_name(products->list_view(), "a11y_products_table", "Products");
    }
    if (auto* settings =
            qobject_cast<SettingsWidget*>(window.built_tab(MainWindow::Tab::Settings))) {
        // These boxes take their accessible names from the visible labels beside them, so they
        // follow the label's current wording and need no translation key of their own.
        for (const auto& [label, combo] :
             {std::pair{settings->findChild<QLabel*>(QStringLiteral("language_label")),
                        settings->findChild<QComboBox*>(QStringLiteral("language_combo"))},
              std::pair{settings->findChild<QLabel*>(QStringLiteral("currency_label")),
                        settings->findChild<QComboBox*>(QStringLiteral("currency_combo"))}}) {
            if (label && combo) {
                combo->setAccessibleName(plain_label(label));
            }
        }
    }
    // Each tab is marked separately, so the same letter can serve in several tabs: Qt ignores the
    // access keys of buttons on hidden pages. The dashboard is not in the list and its buttons are
    // left as they are.
    for (const MainWindow::Tab tab :
         {MainWindow::Tab::Orders, MainWindow::Tab::Customers, MainWindow::Tab::Products,
          MainWindow::Tab::Reports, MainWindow::Tab::Settings}) {
        mark_buttons(window.built_tab(tab));
    }
}

}  // namespace kel::ui
