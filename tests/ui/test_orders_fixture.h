#pragma once

// Shared set-up of the orders tab tests: a fresh database, rows written
// straight into it, and the driver that fills a modal form found by its field
// names and presses a button.

#include <SQLiteCpp/Statement.h>
#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <optional>

#include "i18n/translations.h"
#include "storage/sqlite/db_manager.h"
#include "storage/sqlite/sql_bind.h"
#include "support/test_support.h"
#include "ui/common/message_box.h"
#include "ui/orders/order_items_table_model.h"
#include "ui/orders/orders_table_model.h"
#include "ui/orders/orders_widget.h"

namespace orders_test {

inline QString iso(const QDate& date) {
    return date.toString(Qt::ISODate);
}
inline QString days_ago(int days) {
    return iso(QDate::currentDate().addDays(-days));
}

template <typename Db>
long long insert_customer(Db& db, const QString& name) {
    db.execute("INSERT INTO customers (company_name) VALUES (?)", name);
    db.commit();
    return scalar(db, "SELECT MAX(customer_id) FROM customers");
}

// An order row to store, described by chained setters: OrderRow("SO-1",
// c).in("NEW").
struct OrderRow {
    OrderRow(QString number_text, long long customer)
        : number(std::move(number_text)), customer_id(customer) {}
    OrderRow& in(const QString& value) {
        status = value;
        return *this;
    }
    OrderRow& made(const QString& value) {
        created = value;
        return *this;
    }
    OrderRow& due(const QString& value) {
        eta = value;
        return *this;
    }
    OrderRow& worth(double value) {
        total = value;
        return *this;
    }
    OrderRow& fulfilled(std::optional<double> value) {
        fulfillment = value;
        return *this;
    }
    OrderRow& priced_in(const QString& value) {
        currency = value;
        return *this;
    }
    OrderRow& active(const QString& value) {
        last_activity = value;
        return *this;
    }

    QString number;
    long long customer_id = 0;
    QString status = QStringLiteral("OPEN");
    QString created = QStringLiteral("2025-01-01");
    std::optional<QString> eta;
    double total = 0.0;
    std::optional<double> fulfillment = 0.0;
    QString currency = QStringLiteral("EUR");
    std::optional<QString> last_activity;
};

template <typename Db>
long long insert_order(Db& db, const OrderRow& o) {
    db.execute(
        "INSERT INTO orders (order_number, created_date, customer_id, "
        "currency, status, eta_date, "
        "total, fulfillment_percent, last_activity) VALUES (?, ?, ?, ?, "
        "?, ?, ?, ?, "
        "COALESCE(?, CURRENT_DATE))",
        o.number, o.created, o.customer_id, o.currency, o.status, o.eta, o.total, o.fulfillment,
        o.last_activity);
    db.commit();
    return scalar(db, "SELECT MAX(order_id) FROM orders");
}

template <typename Db>
long long insert_item(Db& db, long long order_id, double quantity, double delivered, double price) {
    db.execute(
        "INSERT INTO order_items (order_id, item_name, quantity, "
        "delivered_qty, price, total) "
        "VALUES (?, 'Item', ?, ?, ?, ?)",
        order_id, quantity, delivered, price, quantity * price);
    db.commit();
    return scalar(db, "SELECT MAX(item_id) FROM order_items");
}

inline QString text_of(DatabaseManager& db, const std::string& sql) {
    SQLite::Statement stmt(db.connect(), sql);
    if (!stmt.executeStep()) {
        return QStringLiteral("<no row>");
    }
    return kel::sql::text(stmt.getColumn(0));
}
inline QString text_of(TempBook& db, const std::string& sql) {
    const QList<QStringList> rows = db.table(sql);
    return rows.isEmpty() ? QStringLiteral("<no row>") : rows.first().first();
}

// The orders tab's parts, found by their objectNames (the tab keeps them private).
template <typename Part>
Part* part_of(const QObject& tab, const char* name) {
    Part* part = tab.findChild<Part*>(QString::fromLatin1(name));
    if (part == nullptr) {
        qFatal("the tab has no part named %s", name);
    }
    return part;
}
inline OrdersTableModel* orders_model_of(const OrdersWidget& tab) {
    return part_of<OrdersTableModel>(tab, "orders_model");
}
inline OrderItemsTableModel* items_model_of(const OrdersWidget& tab) {
    return part_of<OrderItemsTableModel>(tab, "items_model");
}
inline QTableView* orders_table_of(const OrdersWidget& tab) {
    return part_of<QTableView>(tab, "orders_table");
}
inline QTableView* items_table_of(const OrdersWidget& tab) {
    return part_of<QTableView>(tab, "items_table");
}
inline QLineEdit* search_edit_of(const OrdersWidget& tab) {
    return part_of<QLineEdit>(tab, "search_edit");
}
inline QComboBox* status_filter_of(const OrdersWidget& tab) {
    return part_of<QComboBox>(tab, "status_filter");
}

// The texts of one column of the orders list, top to bottom.
inline QStringList column_texts(const OrdersWidget& widget, int column) {
    QStringList texts;
    for (int row = 0; row < orders_model_of(widget)->rowCount(); ++row) {
        texts << orders_model_of(widget)->index(row, column).data().toString();
    }
    return texts;
}

// Selects the listed order with this key; fails the test when it is not listed.
inline void select_order(OrdersWidget& widget, long long order_id) {
    const int row = orders_model_of(widget)->row_of(order_id);
    QVERIFY2(row >= 0, "order is not listed");
    orders_table_of(widget)->selectRow(row);
}

// Runs `fill` on the next modal dialog as soon as it is open, then presses its
// button named `button` (unless `fill` closed it already).
template <typename DialogT>
void when_dialog_opens(std::function<void(DialogT&)> fill,
                       const QString& button = QStringLiteral("save_btn")) {
    QTimer::singleShot(0, [fill, button]() {
        auto* dialog = qobject_cast<DialogT*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            qWarning("no modal dialog of the expected kind is open");
            if (auto* other = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                other->reject();
            }
            return;
        }
        fill(*dialog);
        if (dialog->isVisible()) {
            dialog->template findChild<QPushButton*>(button)->click();
        }
    });
}

// Every test starts from the built-in English texts and an empty record of
// boxes.
inline void reset_texts_and_boxes() {
    get_translator().current_translations.clear();
    MessageBox::set_test_mode(true);
    MessageBox::clear();
}

}  // namespace orders_test
