/*
 * Reads one order with its customer and lines for a printed confirmation, and reads or stores
 * single settings. The order row comes first, since it decides whether anything is returned and
 * holds the customer's key; the rows then move into make_order_confirmation with a callback that
 * reads settings on the same connection. The reads open no transaction of their own, so they share
 * one view of the book only inside the caller's.
 */
#include "storage/sqlite/order_document_rows.h"
#include "storage/sqlite/record_rows.h"

#include <SQLiteCpp/Statement.h>

#include <cmath>

#include "platform/job_control.h"
#include "storage/sqlite/db_manager.h"
#include "storage/sqlite/sql_bind.h"

namespace {
// Lines between two progress reports.
constexpr qint64 kReportEvery = 256;
}  // namespace

std::optional<OrderDocumentRows> read_order_document_rows(SQLite::Database& db, long long order_id,
                                                          kel::JobControl* control) {
    OrderDocumentRows rows;
    {
        SQLite::Statement query(db, "SELECT * FROM orders WHERE order_id = ?");
        kel::sql::bind_all(query, order_id);
        if (!query.executeStep()) {
            return std::nullopt;
        }
        rows.order = kel::storage::sqlite::read_order(query);
        // SQLite reads a NULL as 0.0, so this flag keeps a missing total apart from a stored 0; an
        // infinite total counts as unknown too.
        const SQLite::Column total = query.getColumn("total");
        rows.total_known = !total.isNull() && std::isfinite(total.getDouble());
    }
    {
        SQLite::Statement query(db, "SELECT * FROM customers WHERE customer_id = ?");
        kel::sql::bind_all(query, rows.order.customer_id);
        // A missing customer row does not fail the read: the customer keeps its initial value.
        if (query.executeStep()) {
            rows.customer = kel::storage::sqlite::read_customer(query);
        }
    }
    qint64 count = 0;
    {
        SQLite::Statement query(db, "SELECT COUNT(*) FROM order_items WHERE order_id = ?");
        kel::sql::bind_all(query, order_id);
        query.executeStep();
        count = query.getColumn(0).getInt64();
    }
    SQLite::Statement query(db, "SELECT * FROM order_items WHERE order_id = ? ORDER BY item_id");
    kel::sql::bind_all(query, order_id);
    rows.items.reserve(count);
    while (query.executeStep()) {
        rows.items.append(kel::storage::sqlite::read_order_item(query));
        // With 600 lines this reports at 256 and 512, and the call after the loop reports 600.
        if (rows.items.size() % kReportEvery == 0) {
            kel::report_progress(control, rows.items.size(), count);
            kel::stop_if_cancelled(control);
        }
    }
    // Another connection may add lines after the count, so the larger number is the total. An
    // order of fewer than 256 lines gets its only report and cancel check here.
    kel::report_progress(control, rows.items.size(),
                         std::max(count, static_cast<qint64>(rows.items.size())));
    kel::stop_if_cancelled(control);
    return rows;
}

QString read_setting_text(SQLite::Database& db, const QString& key) {
    SQLite::Statement query(db, "SELECT setting_value FROM settings WHERE setting_key = ?");
    kel::sql::bind_all(query, key);
    if (!query.executeStep() || query.getColumn(0).isNull()) {
        return {};
    }
    return kel::sql::text(query.getColumn(0));
}

void store_setting(DatabaseManager& db, const std::string& key, const QString& value) {
    // The primary key on setting_key makes REPLACE delete an existing row and write it anew, so a
    // key never has two rows.
    db.execute(
        "INSERT OR REPLACE INTO settings (setting_key, setting_value, updated_at) "
        "VALUES (?, ?, CURRENT_TIMESTAMP)",
        key, value);
    db.commit();
}

std::optional<OrderConfirmationData> load_order_confirmation(SQLite::Database& db,
                                                             long long order_id,
                                                             kel::JobControl* control) {
    std::optional<OrderDocumentRows> rows = read_order_document_rows(db, order_id, control);
    if (!rows) {
        return std::nullopt;
    }
    return make_order_confirmation(
        std::move(*rows), [&db](const QString& key) { return read_setting_text(db, key); });
}

std::optional<OrderConfirmationData> load_order_confirmation(DatabaseManager& db,
                                                             long long order_id) {
    return load_order_confirmation(db.connect(), order_id);
}
