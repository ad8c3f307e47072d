/*
 * Reads orders for two jobs: finding those that can be closed, and gathering one order's
 * confirmation. The closing search has two steps: `smart_close_keys` passes on the small keys of
 * all matching orders in their final order, and `smart_close_rows` later loads the full rows for
 * the keys it is given. `order_confirmation` collects the order, its customer and its lines, then
 * hands them to `make_order_confirmation` with a lookup for settings.
 */
#include "storage/postgres/pg_order_reads.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>

#include "core/order_rules.h"
#include "platform/job_control.h"
#include "storage/postgres/pg_connection.h"
#include "storage/postgres/pg_parts.h"
#include "storage/postgres/pg_record_rows.h"
#include "storage/sqlite/sql_rules.h"

namespace kel::storage::postgres {
namespace {
// Lines between two progress reports of a confirmation's read.
constexpr qint64 kReportEvery = 256;
}  // namespace

std::unique_ptr<OrderReads> make_order_reads(kel::pg::Connection& connection) {
    return std::make_unique<PgOrderReads>(connection);
}

// An order qualifies from exactly 85 percent and with its last activity on the cutoff day or
// earlier. One whose percentage or last activity is null fails the comparison and is left out.
void PgOrderReads::smart_close_keys(const QDate& cutoff,
                                    const std::function<void(const SmartCloseKey&)>& each) {
    // Whether an order has lines at all is what the closing rule asks; EXISTS stops at the
    // first line instead of counting them all.
    static const std::string sql =
        "SELECT o.order_id, o.status, o.fulfillment_percent, "
        "EXISTS (SELECT 1 FROM order_items i WHERE i.order_id = o.order_id)::int "
        "FROM orders o WHERE o.status NOT IN " +
        kel::sql_rules::status_list(kel::rules::smart_close_settled_statuses()) +
        " AND o.fulfillment_percent >= 85.0 AND o.last_activity <= $1::date ORDER BY "
        "o.fulfillment_percent DESC, o.last_activity ASC, o.order_id ASC";
    // One key is filled again for every row, so `each` must copy what it wants to keep.
    SmartCloseKey key;
    db_.each_row(sql, kel::pg::Params(cutoff.toString(Qt::ISODate)),
                 [&](const kel::pg::Result& row) {
                     key.order_id = row.integer(0, 0);
                     key.status = row.qtext(0, 1);
                     key.fulfillment_percent = row.real(0, 2);
                     // This is 1 or 0, for lines or no lines, and not a count; `smart_close_rows`
                     // reads the real number.
                     key.item_count = row.integer(0, 3);
                     each(key);
                 });
}

QList<SmartCloseCandidate> PgOrderReads::smart_close_rows(const std::vector<long long>& ids) {
    QList<SmartCloseCandidate> ordered;
    if (ids.empty()) {
        return ordered;
    }
    // The keys travel as one array parameter: "{1,2,3}".
    std::string keys = "{";
    for (std::size_t i = 0; i < ids.size(); ++i) {
        keys += (i == 0 ? "" : ",") + std::to_string(ids[i]);
    }
    keys += "}";
    std::unordered_map<long long, SmartCloseCandidate> found;
    db_.each_row(
        "SELECT o.order_id, o.order_number, o.fulfillment_percent, c.company_name, "
        "o.last_activity::text, o.status, "
        "(SELECT count(*) FROM order_items i WHERE i.order_id = o.order_id) "
        "FROM orders o LEFT JOIN customers c ON o.customer_id = c.customer_id "
        "WHERE o.order_id = ANY($1::bigint[])",
        kel::pg::Params(keys), [&found](const kel::pg::Result& row) {
            SmartCloseCandidate candidate;
            candidate.order_id = row.integer(0, 0);
            candidate.order_number = row.qtext(0, 1);
            candidate.fulfillment_percent = row.real(0, 2);
            candidate.company_name = row.qtext(0, 3);
            candidate.last_activity = row.qtext(0, 4);
            candidate.status = row.qtext(0, 5);
            candidate.item_count = row.integer(0, 6);
            found.emplace(candidate.order_id, std::move(candidate));
        });
    // The server returns them in its own order: put them in the order asked for.
    ordered.reserve(static_cast<qsizetype>(found.size()));
    // A key whose order is no longer there is skipped, so the result can be shorter than `ids`: 7,
    // 3, 9 without order 3 gives 7, 9.
    for (long long id : ids) {
        const auto at = found.find(id);
        if (at != found.end()) {
            // The row is moved out of the map, so a key should appear only once in `ids`.
            ordered.append(std::move(at->second));
        }
    }
    return ordered;
}

std::optional<OrderConfirmationData> PgOrderReads::order_confirmation(long long order_id,
                                                                      kel::JobControl* control) {
    OrderDocumentRows rows;
    {
        const kel::pg::Result found =
            db_.query("SELECT " + order_columns() + " FROM orders WHERE order_id = $1", order_id);
        // No such order gives an empty result, and the customer and lines are not read.
        if (found.rows() == 0) {
            return std::nullopt;
        }
        rows.order = read_order(found, 0);
        // Read again as an optional, since a null total must be told apart from a real 0. A total
        // that is null, NaN or infinite counts as unknown.
        const std::optional<double> total = found.optional_real(0, found.column("total"));
        rows.total_known = total && std::isfinite(*total);
    }
    {
        const kel::pg::Result found =
            db_.query("SELECT " + customer_columns() + " FROM customers WHERE customer_id = $1",
                      rows.order.customer_id);
        // Without a customer row the confirmation goes on with `rows.customer` as it was
        // constructed.
        if (found.rows() > 0) {
            rows.customer = read_customer(found, 0);
        }
    }
    // The count is taken first to reserve the space and to give the progress reports a total.
    const qint64 count =
        db_.query("SELECT count(*) FROM order_items WHERE order_id = $1", order_id).scalar();
    rows.items.reserve(count);
    db_.each_row(
        "SELECT " + order_item_columns() + " FROM order_items WHERE order_id = $1 ORDER BY item_id",
        kel::pg::Params(order_id), [&](const kel::pg::Result& row) {
            rows.items.append(read_order_item(row, 0));
            if (rows.items.size() % kReportEvery == 0) {
                kel::report_progress(control, rows.items.size(), count);
                kel::stop_if_cancelled(control);
            }
        });
    // The count and the lines come from two statements and may differ if lines are added in
    // between. With 300 counted and 302 read, the larger number keeps the report at 302 of 302.
    kel::report_progress(control, rows.items.size(),
                         std::max(count, static_cast<qint64>(rows.items.size())));
    // A last look at Cancel before the confirmation is built.
    kel::stop_if_cancelled(control);
    // Settings are read one key at a time, when asked for; a key without a row gives a null
    // string.
    return make_order_confirmation(std::move(rows), [this](const QString& key) {
        const kel::pg::Result found =
            db_.query("SELECT setting_value FROM settings WHERE setting_key = $1", key);
        return found.rows() > 0 ? found.qtext(0, 0) : QString();
    });
}

}  // namespace kel::storage::postgres
