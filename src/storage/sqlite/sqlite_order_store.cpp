/*
 * Reads and writes orders, their lines and their status history on one connection. Most writes go
 * through committed(), which commits the whole change or rolls it back and rethrows. Edits and
 * deletions carry the row version the caller last saw, and a mismatch becomes a Conflict holding
 * the record as it is now. Changes to lines also recompute their order before the commit.
 * holding_order() spans several steps with one transaction, and the holding_ flag tells
 * record_status_change() to leave the commit to it.
 */
#include "storage/sqlite/sqlite_order_store.h"

#include <SQLiteCpp/Statement.h>

#include <type_traits>

#include "storage/conflict.h"
#include "storage/sqlite/db_manager.h"
#include "storage/sqlite/order_document_rows.h"
#include "storage/sqlite/order_history.h"
#include "storage/sqlite/record_rows.h"
#include "storage/sqlite/sql_bind.h"

namespace kel::storage::sqlite {
namespace {

// A missing date becomes a null QString here, but an explicit "no value" in iso_or_null, which
// serves the optional ETA date. A date is written like 2024-03-05, a form whose text order is also
// its date order.
QString iso(const std::optional<QDate>& date) {
    return date ? date->toString(Qt::ISODate) : QString();
}

std::optional<QString> iso_or_null(const std::optional<QDate>& date) {
    if (!date) {
        return std::nullopt;
    }
    return date->toString(Qt::ISODate);
}

// A text that is not given is stored as null.
std::optional<QString> given(const QString& text) {
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// Spells out that a null counts as zero, as for the sum of delivered quantities of an order
// without lines.
double real_or_zero(const SQLite::Column& column) {
    return column.isNull() ? 0.0 : column.getDouble();
}

// The order a stored line belongs to; nothing when the line is gone.
std::optional<long long> owner_of(SQLite::Database& db, long long item_id) {
    SQLite::Statement owner(db, "SELECT order_id FROM order_items WHERE item_id = ?");
    kel::sql::bind_all(owner, item_id);
    if (owner.executeStep() && !owner.getColumn(0).isNull()) {
        return owner.getColumn(0).getInt64();
    }
    return std::nullopt;
}

}  // namespace

// The commit sits inside the try, so a failing commit is rolled back like a failing change. A
// caller gets its result only once the commit has succeeded. The return type is deduced from the
// body, so this definition has to stand above its first use.
template <typename Change>
auto SqliteOrderStore::committed(Change&& change) {
    try {
        // A change without a result needs its own branch, since a void cannot be kept in a
        // variable across the commit.
        if constexpr (std::is_void_v<decltype(change())>) {
            change();
            db_.commit();
        } else {
            auto result = change();
            db_.commit();
            return result;
        }
    } catch (...) {
        db_.rollback();
        throw;
    }
}

QString SqliteOrderStore::reserve_order_number() {
    return db_.reserve_order_number();
}

std::optional<Order> SqliteOrderStore::order(long long order_id) {
    SQLite::Statement query(db_.connect(), "SELECT * FROM orders WHERE order_id = ?");
    kel::sql::bind_all(query, order_id);
    if (!query.executeStep()) {
        return std::nullopt;
    }
    return read_order(query);
}

std::optional<QString> SqliteOrderStore::order_number(long long order_id) {
    SQLite::Statement query(db_.connect(), "SELECT order_number FROM orders WHERE order_id = ?");
    kel::sql::bind_all(query, order_id);
    if (!query.executeStep()) {
        return std::nullopt;
    }
    return kel::sql::text(query.getColumn(0));
}

std::optional<OrderItem> SqliteOrderStore::item(long long item_id) {
    SQLite::Statement query(db_.connect(), "SELECT * FROM order_items WHERE item_id = ?");
    kel::sql::bind_all(query, item_id);
    if (!query.executeStep()) {
        return std::nullopt;
    }
    return read_order_item(query);
}

// Returns the lines in item_id order, or an empty list for an order without lines. As the query
// selects *, the columns are found by name, once before the loop, so their order in the table does
// not matter. Null numbers are shown as 0.
QList<OrderLineRow> SqliteOrderStore::lines(long long order_id) {
    SQLite::Statement query(db_.connect(),
                            "SELECT * FROM order_items WHERE order_id = ? ORDER BY item_id");
    kel::sql::bind_all(query, order_id);
    const int id_col = query.getColumnIndex("item_id");
    const int name_col = query.getColumnIndex("item_name");
    const int unit_col = query.getColumnIndex("unit");
    const int quantity_col = query.getColumnIndex("quantity");
    const int delivered_col = query.getColumnIndex("delivered_qty");
    const int price_col = query.getColumnIndex("price");
    const int discount_col = query.getColumnIndex("discount_percent");
    const int total_col = query.getColumnIndex("total");
    QList<OrderLineRow> rows;
    while (query.executeStep()) {
        OrderLineRow row;
        row.item_id = query.getColumn(id_col).getInt64();
        row.item_name = kel::sql::text(query.getColumn(name_col));
        row.unit = kel::sql::text(query.getColumn(unit_col));
        row.quantity = real_or_zero(query.getColumn(quantity_col));
        row.delivered_qty = real_or_zero(query.getColumn(delivered_col));
        row.price = real_or_zero(query.getColumn(price_col));
        row.discount_percent = real_or_zero(query.getColumn(discount_col));
        row.total = real_or_zero(query.getColumn(total_col));
        rows.append(row);
    }
    return rows;
}

QList<StatusChange> SqliteOrderStore::history(long long order_id) {
    return load_order_history(db_.connect(), order_id);
}

std::vector<std::pair<long long, QString>> SqliteOrderStore::customer_choices() {
    SQLite::Statement query(db_.connect(),
                            "SELECT customer_id, company_name FROM customers ORDER BY "
                            "company_name");
    std::vector<std::pair<long long, QString>> customers;
    while (query.executeStep()) {
        customers.emplace_back(query.getColumn(0).getInt64(), kel::sql::text(query.getColumn(1)));
    }
    return customers;
}

// Returns the new order's id. It is read right after the insert because SQLite keeps just the
// latest rowid per connection, and a further insert would replace it.
long long SqliteOrderStore::add_order(const Order& order) {
    return committed([&] {
        db_.execute(
            "INSERT INTO orders (order_number, created_date, customer_id, currency, status, "
            "eta_date, probability, notes, payment_terms_days, customer_reference, "
            "last_activity) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, CURRENT_DATE)",
            order.order_number, iso(order.created_date), order.customer_id, order.currency,
            order.status, iso_or_null(order.eta_date), order.probability, order.notes,
            order.payment_terms_days, given(order.customer_reference));
        return static_cast<long long>(db_.connect().getLastInsertRowid());
    });
}

// Saves the form only over the version it was loaded from. With row_version 3 both in the form and
// in the table, the row is written and becomes 4; a second form still holding 3 then matches
// nothing and ends in a Conflict. An expected version of 0 switches the check off.
void SqliteOrderStore::save_order_form(long long order_id, const Order& order,
                                       const QString& stored_status) {
    committed([&] {
        const long long expected = order.row_version;
        const int written = db_.execute(
            "UPDATE orders SET created_date=?, customer_id=?, currency=?, status=?, eta_date=?, "
            "probability=?, notes=?, payment_terms_days=?, customer_reference=?, "
            "updated_at=CURRENT_TIMESTAMP, row_version=row_version+1 "
            "WHERE order_id=? AND (? = 0 OR row_version = ?)",
            iso(order.created_date), order.customer_id, order.currency, order.status,
            iso_or_null(order.eta_date), order.probability, order.notes, order.payment_terms_days,
            given(order.customer_reference), order_id, expected, expected);
        // No row matched. With a version given, the order was changed or deleted meanwhile, and
        // the Conflict carries its present state, which is empty if it is gone. With version 0 the
        // order does not exist, so the return skips the history entry.
        if (written == 0) {
            if (expected != 0) {
                throw Conflict::on_order(order_id, this->order(order_id));
            }
            return;
        }
        // Compared with the status the caller passes in, not one read again here; a save that
        // keeps the status leaves no history entry.
        if (order.status != stored_status) {
            db_.execute(
                "INSERT INTO order_status_history (order_id, old_status, new_status, notes) "
                "VALUES (?, ?, ?, ?)",
                order_id, stored_status, order.status, kFormStatusNote);
        }
    });
}

// Follows the version rule of save_order_form: a given version that no longer matches throws, also
// when the order is already gone. With version 0 a missing order passes quietly.
void SqliteOrderStore::delete_order(long long order_id, long long expected_version) {
    committed([&] {
        const int deleted =
            db_.execute("DELETE FROM orders WHERE order_id = ? AND (? = 0 OR row_version = ?)",
                        order_id, expected_version, expected_version);
        if (deleted == 0 && expected_version != 0) {
            throw Conflict::on_order(order_id, order(order_id));
        }
    });
}

long long SqliteOrderStore::add_item(const OrderItem& item) {
    return committed([&] {
        db_.execute(
            "INSERT INTO order_items (order_id, item_name, unit, quantity, delivered_qty, price, "
            "discount_percent, tax_percent, total, product_id) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            item.order_id, item.item_name, item.unit, item.quantity, item.delivered_qty, item.price,
            item.discount_percent, item.tax_percent, item.total, item.product_id);
        // Taken before recompute_order, so nothing that call writes can change the id. The
        // recompute comes after the insert, to include the new line, and before the commit, so
        // that line and order change together.
        const auto item_id = static_cast<long long>(db_.connect().getLastInsertRowid());
        db_.recompute_order(item.order_id);
        return item_id;
    });
}

// Returns the id of the order the line belongs to, or nothing when the line does not exist and no
// version was expected. The update leaves order_id alone, so a line cannot be moved to another
// order this way.
std::optional<long long> SqliteOrderStore::edit_item(long long item_id, const OrderItem& item) {
    return committed([&] {
        const long long expected = item.row_version;
        const int written = db_.execute(
            "UPDATE order_items SET item_name=?, unit=?, quantity=?, delivered_qty=?, price=?, "
            "discount_percent=?, tax_percent=?, total=?, product_id=?, row_version=row_version+1 "
            "WHERE item_id=? AND (? = 0 OR row_version = ?)",
            item.item_name, item.unit, item.quantity, item.delivered_qty, item.price,
            item.discount_percent, item.tax_percent, item.total, item.product_id, item_id, expected,
            expected);
        if (written == 0 && expected != 0) {
            throw Conflict::on_line(item_id, this->item(item_id));
        }
        // Looked up in the table rather than taken from item.order_id, so the order recomputed is
        // the one that really holds the line, whatever the caller filled in.
        const std::optional<long long> order_id = owner_of(db_.connect(), item_id);
        if (order_id) {
            db_.recompute_order(*order_id);
        }
        return order_id;
    });
}

std::optional<long long> SqliteOrderStore::delete_item(long long item_id,
                                                       long long expected_version) {
    return committed([&] {
        // Must be read before the deletion; afterwards the row that names the order is gone and
        // there would be nothing to recompute.
        const std::optional<long long> order_id = owner_of(db_.connect(), item_id);
        const int deleted =
            db_.execute("DELETE FROM order_items WHERE item_id = ? AND (? = 0 OR row_version = ?)",
                        item_id, expected_version, expected_version);
        if (deleted == 0 && expected_version != 0) {
            throw Conflict::on_line(item_id, item(item_id));
        }
        // After the deletion, so the line no longer counts. Without an owner the recompute is
        // skipped and the caller gets nothing back.
        if (order_id) {
            db_.recompute_order(*order_id);
        }
        return order_id;
    });
}

// Any stored text that is not empty counts as asked; a missing setting and an empty one both mean
// not yet. record_seller_question_asked() writes "1".
bool SqliteOrderStore::seller_question_asked() {
    return !db_.get_setting(QString::fromLatin1(kSellerAskedSetting), QString())
                .value_or(QString())
                .isEmpty();
}

void SqliteOrderStore::record_seller_question_asked() {
    try {
        store_setting(db_, kSellerAskedSetting, QStringLiteral("1"));
    } catch (...) {
        db_.rollback();
        throw;
    }
}

// Uses the store's own connection, so inside holding_order() it reads the status under the write
// lock, including changes made there but not yet committed.
std::optional<QString> SqliteOrderStore::stored_status(long long order_id) {
    SQLite::Statement query(db_.connect(), "SELECT status FROM orders WHERE order_id = ?");
    kel::sql::bind_all(query, order_id);
    if (!query.executeStep()) {
        return std::nullopt;
    }
    return kel::sql::text(query.getColumn(0));
}

// The id is bound once and used three times through ?1. Lines with delivered quantities 2, 3 and
// null give a count of 3 and a sum of 5, as SUM skips nulls. An order without lines gives 0 and 0,
// whereas a missing order gives nothing at all.
std::optional<OrderProgress> SqliteOrderStore::progress(long long order_id) {
    SQLite::Statement query(db_.connect(),
                            "SELECT fulfillment_percent, "
                            "(SELECT COUNT(*) FROM order_items WHERE order_id = ?1), "
                            "(SELECT SUM(delivered_qty) FROM order_items WHERE order_id = ?1) "
                            "FROM orders WHERE order_id = ?1");
    kel::sql::bind_all(query, order_id);
    if (!query.executeStep()) {
        return std::nullopt;
    }
    OrderProgress progress;
    progress.fulfillment = real_or_zero(query.getColumn(0));
    progress.item_count = query.getColumn(1).isNull() ? 0 : query.getColumn(1).getInt64();
    progress.delivered_quantity = real_or_zero(query.getColumn(2));
    return progress;
}

// Writes the new status and its history entry together, so neither is stored without the other. No
// version is checked, but row_version still rises, so a form opened before the change meets a
// Conflict when saved. The closing time is set just for CLOSED.
void SqliteOrderStore::record_status_change(long long order_id, const QString& old_status,
                                            const QString& new_status,
                                            const std::optional<QString>& note) {
    const auto write = [&] {
        if (new_status == QStringLiteral("CLOSED")) {
            db_.execute(
                "UPDATE orders SET status = ?, closed_at = CURRENT_TIMESTAMP, "
                "updated_at = CURRENT_TIMESTAMP, last_activity = CURRENT_DATE, "
                "row_version = row_version + 1 WHERE order_id = ?",
                new_status, order_id);
        } else {
            db_.execute(
                "UPDATE orders SET status = ?, updated_at = CURRENT_TIMESTAMP, "
                "last_activity = CURRENT_DATE, row_version = row_version + 1 WHERE order_id = ?",
                new_status, order_id);
        }
        db_.execute(
            "INSERT INTO order_status_history (order_id, old_status, new_status, notes) "
            "VALUES (?, ?, ?, ?)",
            order_id, old_status, new_status, note);
    };
    // A commit here would end the transaction of holding_order() early and release its lock, so
    // there the entry is only written and the outer call commits or rolls back.
    if (holding_) {
        write();
    } else {
        committed(write);
    }
}

// The order id is unused because SQLite's write lock covers the whole database, not one order.
// `work` must not call the store's methods that go through committed(), such as add_item(): they
// ignore holding_ and would commit halfway. An exception from `work` undoes everything and is
// passed on.
void SqliteOrderStore::holding_order(long long, const std::function<void()>& work) {
    // The write lock is taken before anything is read: no other program writes until the
    // commit. A transaction this connection has open already holds it.
    if (!db_.in_transaction()) {
        // Skipped when a transaction is already open, as SQLite does not nest BEGIN; the commit or
        // rollback below then also covers what was written earlier in it.
        db_.connect().exec("BEGIN IMMEDIATE");
    }
    holding_ = true;
    try {
        work();
        // Cleared before the commit, and on the failing path before the rollback, so the flag
        // cannot outlast the transaction and leave later status changes without a commit.
        holding_ = false;
        db_.commit();
    } catch (...) {
        holding_ = false;
        db_.rollback();
        throw;
    }
}

}  // namespace kel::storage::sqlite
