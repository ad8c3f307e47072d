/*
 * Reads and writes orders, their lines and their status history in the server book over one
 * connection. Lookups by id return nothing when no row matches, while changes run inside
 * in_transaction, so the statements of one change are kept or dropped together. Form saves, line
 * edits and deletes can carry an expected row version; a mismatch writes nothing and becomes a
 * Conflict holding what is stored now. Line changes end in recompute_order, which derives the
 * order's total and fulfilment from its lines. holding_order lends its transaction and row lock to
 * a caller's work, which record_status_change joins through the holding_ flag.
 */
#include "storage/postgres/pg_order_store.h"

#include <QDate>
#include <limits>

#include "platform/iso_date.h"
#include "platform/logging.h"
#include "platform/money.h"
#include "storage/conflict.h"
#include "storage/postgres/pg_connection.h"
#include "storage/postgres/pg_parts.h"
#include "storage/postgres/pg_record_rows.h"

namespace kel::storage::postgres {
namespace {
Q_LOGGING_CATEGORY(lcServerOrders, "database.db_manager")

std::optional<QString> iso_or_null(const std::optional<QDate>& date) {
    // The date travels as text such as 2025-03-07 and the SQL casts it with ::date. An absent date
    // has to come as an empty optional and not as an invalid QDate, whose text would be empty.
    if (!date) {
        return std::nullopt;
    }
    return date->toString(Qt::ISODate);
}

// A text that is not given is stored as null.
std::optional<QString> given(const QString& text) {
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// Pads the running number to six digits: "SO-2025-" and 42 give "SO-2025-000042". A longer number
// is not cut, so 1234567 gives "SO-2025-1234567".
QString order_number_for(const QString& prefix, long long running) {
    return prefix + QString::number(running).rightJustified(6, QLatin1Char('0'));
}

}  // namespace

std::unique_ptr<OrderStore> make_order_store(kel::pg::Connection& connection) {
    return std::make_unique<PgOrderStore>(connection);
}

QString PgOrderStore::reserve_order_number() {
    const int year = QDate::currentDate().year();
    try {
        // What the year's counter gives the next saved order, unless another desk saves first:
        // a preview only, nothing is taken.
        const kel::pg::Result last =
            db_.query("SELECT last_number FROM order_number_counters WHERE year = $1", year);
        // No row for the year means that no number was taken yet, so the preview is 1, the same
        // value take_order_number inserts for a new year. A stored 41 previews 42.
        const long long next = last.rows() == 0 ? 1 : last.integer(0, 0) + 1;
        return order_number_for(QStringLiteral("SO-%1-").arg(year), next);
    } catch (const std::exception& e) {
        kel::log::error(
            lcServerOrders,
            QStringLiteral("Error reserving order number: %1").arg(QString::fromUtf8(e.what())));
        // The failure is logged and passed on, so the caller never gets a made-up number.
        throw;
    }
}

// One statement covers both cases: the first order of a year inserts the row with 1, a later one
// raises the stored value, and RETURNING gives the value just written. A stored 41 becomes 42 and
// the number ends in 000042. The year is that of the local clock and not of the order's
// created_date, and each year counts from 1 again.
QString take_order_number(kel::pg::Connection& connection) {
    const int year = QDate::currentDate().year();
    // The row of the year stays locked until the caller's transaction ends: a desk saving
    // at the same moment waits for it and then counts on from the number this one took, and a
    // rollback gives the number back.
    const long long taken =
        connection
            .query(
                "INSERT INTO order_number_counters (year, last_number) VALUES ($1, 1) "
                "ON CONFLICT (year) DO UPDATE SET last_number = "
                "order_number_counters.last_number + 1 RETURNING last_number",
                year)
            .scalar();
    return order_number_for(QStringLiteral("SO-%1-").arg(year), taken);
}

// save_order_form and delete_order also call this inside their own transaction, to hand the stored
// order to a Conflict. An empty result there means that the order has been deleted.
std::optional<Order> PgOrderStore::order(long long order_id) {
    const kel::pg::Result found =
        db_.query("SELECT " + order_columns() + " FROM orders WHERE order_id = $1", order_id);
    if (found.rows() == 0) {
        return std::nullopt;
    }
    return read_order(found, 0);
}

std::optional<QString> PgOrderStore::order_number(long long order_id) {
    const kel::pg::Result found =
        db_.query("SELECT order_number FROM orders WHERE order_id = $1", order_id);
    if (found.rows() == 0) {
        return std::nullopt;
    }
    return found.qtext(0, 0);
}

// Also gives edit_item and delete_item the stored line for a Conflict; it is empty when the line
// is gone.
std::optional<OrderItem> PgOrderStore::item(long long item_id) {
    const kel::pg::Result found = db_.query(
        "SELECT " + order_item_columns() + " FROM order_items WHERE item_id = $1", item_id);
    if (found.rows() == 0) {
        return std::nullopt;
    }
    return read_order_item(found, 0);
}

QList<OrderLineRow> PgOrderStore::lines(long long order_id) {
    QList<OrderLineRow> rows;
    db_.each_row(
        "SELECT item_id, item_name, unit, quantity, delivered_qty, price, discount_percent, "
        "total FROM order_items WHERE order_id = $1 ORDER BY item_id",
        kel::pg::Params(order_id), [&rows](const kel::pg::Result& found) {
            // Each call gets a result with a single row, so the row index stays 0. The column
            // index follows the SELECT list: a column put in the middle shifts all the reads after
            // it.
            OrderLineRow row;
            row.item_id = found.integer(0, 0);
            row.item_name = found.qtext(0, 1);
            row.unit = found.qtext(0, 2);
            row.quantity = found.real(0, 3);
            row.delivered_qty = found.real(0, 4);
            row.price = found.real(0, 5);
            row.discount_percent = found.real(0, 6);
            row.total = found.real(0, 7);
            rows.append(row);
        });
    return rows;
}

// Newest first; changes with the same moment, or with none, are ordered by history_id, the higher
// one first.
QList<StatusChange> PgOrderStore::history(long long order_id) {
    // A change without a moment sorts as the oldest, as a missing value does in the file book.
    const kel::pg::Result found =
        db_.query("SELECT " + moment_text("changed_at") +
                      ", old_status, new_status, notes, changed_by FROM order_status_history "
                      "WHERE order_id = $1 ORDER BY changed_at DESC NULLS LAST, history_id DESC",
                  order_id);
    QList<StatusChange> changes;
    changes.reserve(found.rows());
    for (int row = 0; row < found.rows(); ++row) {
        StatusChange change;
        // The moment arrives as text formatted in the query by moment_text, so that format has to
        // stay one parse_iso_datetime can read.
        change.changed_at = kel::parse_iso_datetime(found.qtext(row, 0));
        change.old_status = found.qtext(row, 1);
        change.new_status = found.qtext(row, 2);
        change.notes = found.qtext(row, 3);
        change.changed_by = found.qtext(row, 4);
        changes.append(change);
    }
    return changes;
}

// By bytes, capitals come before small letters, so "Zeta" stands before "apple". Customers with
// the same name follow each other by customer_id, which keeps the order the same from one read to
// the next.
std::vector<std::pair<long long, QString>> PgOrderStore::customer_choices() {
    // Names compared by their bytes, as the file book compares them.
    const kel::pg::Result found = db_.exec(
        "SELECT customer_id, company_name FROM customers "
        "ORDER BY company_name COLLATE \"C\", customer_id");
    std::vector<std::pair<long long, QString>> customers;
    customers.reserve(static_cast<std::size_t>(found.rows()));
    for (int row = 0; row < found.rows(); ++row) {
        customers.emplace_back(found.integer(row, 0), found.qtext(row, 1));
    }
    return customers;
}

long long PgOrderStore::add_order(const Order& order) {
    // The number is the counter's, not the form's preview: two desks never store the same one,
    // and a save that fails leaves no gap. A number that is taken all the same (written by
    // another program) fails the save as a duplicate.
    return kel::pg::in_transaction(db_, [&] {
        // take_order_number is evaluated as an argument, so the counter is raised and its row
        // locked before the INSERT is sent, all in this transaction. The total and the fulfilment
        // are not among the columns: recompute_order writes them once lines are added.
        return db_
            .query(
                "INSERT INTO orders (order_number, created_date, customer_id, currency, status, "
                "eta_date, probability, notes, payment_terms_days, customer_reference, "
                "last_activity, changed_by) VALUES ($1, $2::date, $3, $4, $5, $6::date, $7, $8, "
                "$9, $10, CURRENT_DATE, session_user) RETURNING order_id",
                take_order_number(db_), iso_or_null(order.created_date), order.customer_id,
                order.currency, order.status, iso_or_null(order.eta_date), order.probability,
                order.notes, order.payment_terms_days, given(order.customer_reference))
            .scalar();
    });
}

// Writes the form's fields over the stored order and notes a change of status in the history. The
// order number is not among the fields written, so it stays as add_order stored it.
void PgOrderStore::save_order_form(long long order_id, const Order& order,
                                   const QString& stored_status) {
    kel::pg::in_transaction(db_, [&] {
        // The version is tested and raised in the same statement, so no other change can come
        // between the test and the write. A form that holds version 3 turns the row into version
        // 4; if the row is already at 4, nothing matches and the count is 0. Version 0 switches
        // the test off.
        const long long written =
            db_.query(
                   "UPDATE orders SET created_date = $1::date, customer_id = $2, currency = $3, "
                   "status = $4, eta_date = $5::date, probability = $6, notes = $7, "
                   "payment_terms_days = $8, customer_reference = $9, updated_at = now(), "
                   "row_version = row_version + 1, changed_by = session_user "
                   "WHERE order_id = $10 AND ($11::bigint = 0 OR row_version = $11::bigint)",
                   iso_or_null(order.created_date), order.customer_id, order.currency, order.status,
                   iso_or_null(order.eta_date), order.probability, order.notes,
                   order.payment_terms_days, given(order.customer_reference), order_id,
                   order.row_version)
                .affected();
        if (written == 0) {
            // With a version given, no row written means that the order was changed or deleted
            // since it was read. The throw leaves the transaction by its failing path. The
            // parameter named order hides the method, hence this->.
            if (order.row_version != 0) {
                throw Conflict::on_order(order_id, this->order(order_id));
            }
            // Without a version only a missing order gets here: the save ends quietly, and no
            // history row is written for an order that is gone.
            return;
        }
        // The old status has to come from the caller, since the UPDATE above has already replaced
        // the stored one. A save that keeps the status adds no history row.
        if (order.status != stored_status) {
            db_.query(
                "INSERT INTO order_status_history (order_id, old_status, new_status, notes, "
                "changed_by) VALUES ($1, $2, $3, $4, session_user)",
                order_id, stored_status, order.status, kFormStatusNote);
        }
    });
}

// Version 0 deletes the order whatever its version is, and deleting one that is already gone is
// then no error.
void PgOrderStore::delete_order(long long order_id, long long expected_version) {
    kel::pg::in_transaction(db_, [&] {
        const long long deleted = db_.query(
                                         "DELETE FROM orders WHERE order_id = $1 AND "
                                         "($2::bigint = 0 OR row_version = $2::bigint)",
                                         order_id, expected_version)
                                      .affected();
        // No row deleted under a given version means that the order has another version now or no
        // longer exists; the Conflict gets the stored order in the first case and nothing in the
        // second.
        if (deleted == 0 && expected_version != 0) {
            throw Conflict::on_order(order_id, order(order_id));
        }
    });
}

// Returns the new line's item_id. The line's total is stored as the caller worked it out; only the
// order's figures are computed here.
long long PgOrderStore::add_item(const OrderItem& item) {
    return kel::pg::in_transaction(db_, [&] {
        const long long item_id =
            db_.query(
                   "INSERT INTO order_items (order_id, item_name, unit, quantity, delivered_qty, "
                   "price, discount_percent, tax_percent, total, product_id) VALUES "
                   "($1, $2, $3, $4, $5, $6, $7, $8, $9, $10) RETURNING item_id",
                   item.order_id, item.item_name, item.unit, item.quantity, item.delivered_qty,
                   item.price, item.discount_percent, item.tax_percent, item.total, item.product_id)
                .scalar();
        // Has to follow the INSERT, so that the sums include the new line, and to share its
        // transaction, so that other desks see the line and the new total together.
        recompute_order(item.order_id);
        return item_id;
    });
}

// Returns the order the line belongs to, or nothing when the line no longer exists.
std::optional<long long> PgOrderStore::edit_item(long long item_id, const OrderItem& item) {
    return kel::pg::in_transaction(db_, [&] {
        // Parameters are matched by number and not by their place in the text: product_id is $11
        // and so comes last in the arguments. The order_id is not written, so an edit never moves
        // a line to another order.
        const long long written =
            db_.query(
                   "UPDATE order_items SET item_name = $1, unit = $2, quantity = $3, "
                   "delivered_qty = $4, price = $5, discount_percent = $6, tax_percent = $7, "
                   "total = $8, product_id = $11, row_version = row_version + 1 "
                   "WHERE item_id = $9 AND ($10::bigint = 0 OR row_version = $10::bigint)",
                   item.item_name, item.unit, item.quantity, item.delivered_qty, item.price,
                   item.discount_percent, item.tax_percent, item.total, item_id, item.row_version,
                   item.product_id)
                .affected();
        if (written == 0 && item.row_version != 0) {
            throw Conflict::on_line(item_id, this->item(item_id));
        }
        // The owner is read from the stored line, not taken from item.order_id. A missing line
        // saved with version 0 comes this far: it has no owner, so nothing is recomputed and
        // nothing is returned.
        const std::optional<long long> order_id = owner_of(item_id);
        if (order_id) {
            recompute_order(*order_id);
        }
        return order_id;
    });
}

std::optional<long long> PgOrderStore::delete_item(long long item_id, long long expected_version) {
    return kel::pg::in_transaction(db_, [&] {
        // The owner has to be read before the DELETE, because afterwards there is no row left to
        // tell it.
        const std::optional<long long> order_id = owner_of(item_id);
        const long long deleted = db_.query(
                                         "DELETE FROM order_items WHERE item_id = $1 AND "
                                         "($2::bigint = 0 OR row_version = $2::bigint)",
                                         item_id, expected_version)
                                      .affected();
        if (deleted == 0 && expected_version != 0) {
            throw Conflict::on_line(item_id, item(item_id));
        }
        // The line is gone by now, so the sums leave it out. When it was already missing and the
        // version was 0, no order is known and none is recomputed.
        if (order_id) {
            recompute_order(*order_id);
        }
        return order_id;
    });
}

// A missing row, an empty value and a failed read all count as not asked. Unlike in
// reserve_order_number, the error stops here after it is logged, so the caller simply gets false.
bool PgOrderStore::seller_question_asked() {
    const QString key = QString::fromLatin1(kSellerAskedSetting);
    try {
        const kel::pg::Result found =
            db_.query("SELECT setting_value FROM settings WHERE setting_key = $1", key);
        return found.rows() > 0 && !found.qtext(0, 0).isEmpty();
    } catch (const std::exception& e) {
        kel::log::error(
            lcServerOrders,
            QStringLiteral("Error getting setting %1: %2").arg(key, QString::fromUtf8(e.what())));
        return false;
    }
}

// Can be repeated: a second call overwrites the value and its time instead of failing on the
// existing key. The value only has to be non-empty for seller_question_asked to return true.
void PgOrderStore::record_seller_question_asked() {
    kel::pg::in_transaction(db_, [&] {
        db_.query(
            "INSERT INTO settings (setting_key, setting_value, updated_at) VALUES ($1, $2, now()) "
            "ON CONFLICT (setting_key) DO UPDATE SET setting_value = EXCLUDED.setting_value, "
            "updated_at = EXCLUDED.updated_at",
            kSellerAskedSetting, "1");
    });
}

std::optional<QString> PgOrderStore::stored_status(long long order_id) {
    const kel::pg::Result found =
        db_.query("SELECT status FROM orders WHERE order_id = $1", order_id);
    if (found.rows() == 0) {
        return std::nullopt;
    }
    return found.qtext(0, 0);
}

// One statement gives all three figures, so they describe the same moment. For an order without
// lines the count is 0 while the sum is null, so item_count is what tells an empty order from one
// with nothing delivered.
std::optional<OrderProgress> PgOrderStore::progress(long long order_id) {
    const kel::pg::Result found = db_.query(
        "SELECT fulfillment_percent, "
        "(SELECT count(*) FROM order_items WHERE order_id = $1), "
        "(SELECT sum(delivered_qty) FROM order_items WHERE order_id = $1) "
        "FROM orders WHERE order_id = $1",
        order_id);
    if (found.rows() == 0) {
        return std::nullopt;
    }
    OrderProgress progress;
    progress.fulfillment = found.real(0, 0);
    progress.item_count = found.integer(0, 1);
    progress.delivered_quantity = found.real(0, 2);
    return progress;
}

void PgOrderStore::record_status_change(long long order_id, const QString& old_status,
                                        const QString& new_status,
                                        const std::optional<QString>& note) {
    // The order's row and its history row belong together, so both are written in one function
    // that runs either in the held transaction or in one of its own.
    const auto write = [&] {
        // Only closing sets closed_at; other statuses leave that column as it is. Both branches
        // raise row_version, so a form opened before the status change gets a Conflict when it is
        // saved with its older version.
        if (new_status == QStringLiteral("CLOSED")) {
            db_.query(
                "UPDATE orders SET status = $1, closed_at = now(), updated_at = now(), "
                "last_activity = CURRENT_DATE, row_version = row_version + 1, "
                "changed_by = session_user WHERE order_id = $2",
                new_status, order_id);
        } else {
            db_.query(
                "UPDATE orders SET status = $1, updated_at = now(), last_activity = CURRENT_DATE, "
                "row_version = row_version + 1, changed_by = session_user WHERE order_id = $2",
                new_status, order_id);
        }
        db_.query(
            "INSERT INTO order_status_history (order_id, old_status, new_status, notes, "
            "changed_by) VALUES ($1, $2, $3, $4, session_user)",
            order_id, old_status, new_status, note);
    };
    // Inside holding_order the commit belongs to that transaction, so the status change stands or
    // falls with the rest of the caller's work.
    if (holding_) {
        write();
    } else {
        kel::pg::in_transaction(db_, write);
    }
}

// Runs work with the order's row locked. Of the store's changes only record_status_change looks at
// holding_; the others call in_transaction again. A missing order locks nothing and work still
// runs, so work has to deal with lookups that return nothing.
void PgOrderStore::holding_order(long long order_id, const std::function<void()>& work) {
    kel::pg::in_transaction(db_, [&] {
        // Another desk's change of the order waits until this transaction ends, and one made
        // before is what the reads below see. FOR UPDATE also waits for a desk that is adding
        // a line to the order, so the closing rules count that line.
        db_.query("SELECT 1 FROM orders WHERE order_id = $1 FOR UPDATE", order_id);
        // Set only once the lock is held, and cleared on both ways out. Left set, a later
        // record_status_change would skip in_transaction, and its two writes would no longer be
        // one unit.
        holding_ = true;
        try {
            work();
        } catch (...) {
            holding_ = false;
            // Passed on so that in_transaction sees the failure and rolls back what work has
            // written.
            throw;
        }
        holding_ = false;
    });
}

// Needs an open transaction, or the row lock would end with its own statement. It leaves the
// order's row_version alone, so a change of lines does not make an open order form conflict.
void PgOrderStore::recompute_order(long long order_id) {
    // The order's row is held until the transaction ends, before its lines are summed: a desk
    // changing lines of the same order waits here and then sums the lines this one committed,
    // so the total always matches the lines. (Not FOR UPDATE: each new line holds the order's
    // key, and two desks each holding it would wait for each other.)
    db_.query("SELECT 1 FROM orders WHERE order_id = $1 FOR NO KEY UPDATE", order_id);
    // The total: the sum of the line totals (exact on the server) to two decimals.
    const kel::pg::Result sum =
        db_.query("SELECT sum(total) FROM order_items WHERE order_id = $1", order_id);
    // Without lines the sum is null and reaches order_total_from_sum as an empty optional, not as
    // a number.
    db_.query("UPDATE orders SET total = $1, updated_at = now() WHERE order_id = $2",
              kel::order_total_from_sum(sum.optional_real(0, 0)), order_id);
    // The fulfilment, and the order counts as active today.
    const kel::pg::Result quantities = db_.query(
        "SELECT COALESCE(sum(quantity), 0), COALESCE(sum(delivered_qty), 0) FROM order_items "
        "WHERE order_id = $1",
        order_id);
    // COALESCE makes both sums 0 for an order whose last line was deleted, so fulfillment_percent
    // has to accept an ordered quantity of 0.
    db_.query(
        "UPDATE orders SET fulfillment_percent = $1, updated_at = now(), "
        "last_activity = CURRENT_DATE WHERE order_id = $2",
        kel::fulfillment_percent(quantities.real(0, 0), quantities.real(0, 1)), order_id);
}

// A line stored without an order gives nothing as well, just like a missing line, so callers skip
// the recomputation in both cases.
std::optional<long long> PgOrderStore::owner_of(long long item_id) {
    const kel::pg::Result found =
        db_.query("SELECT order_id FROM order_items WHERE item_id = $1", item_id);
    if (found.rows() == 0 || found.is_null(0, 0)) {
        return std::nullopt;
    }
    return found.integer(0, 0);
}

}  // namespace kel::storage::postgres
