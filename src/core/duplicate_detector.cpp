#include "core/duplicate_detector.h"

#include <SQLiteCpp/Statement.h>

#include <string>

#include "storage/sqlite/db_manager.h"

namespace {

bool excludes(const std::optional<long long>& exclude_id) {
    return exclude_id.has_value() && *exclude_id != 0;
}

bool non_empty(const std::optional<QString>& value) {
    return value.has_value() && !value->isEmpty();
}

bool listed(const QList<DuplicateCandidate>& list, long long customer_id) {
    for (const DuplicateCandidate& candidate : list) {
        if (candidate.customer_id == customer_id) {
            return true;
        }
    }
    return false;
}

// One pass: customers whose `column` equals `value` (and is not empty text, for e-mail and
// phone), in ascending id; customers already in `list` are skipped.
void collect(SQLite::Database& db, const char* column, const QString& value, bool skip_empty_text,
             const std::optional<long long>& exclude_id, const QString& match_type,
             QList<DuplicateCandidate>& list) {
    std::string sql = "SELECT customer_id, company_name, email, phone FROM customers WHERE ";
    sql += column;
    sql += " = ?";
    if (skip_empty_text) {
        sql += " AND ";
        sql += column;
        sql += " != ''";
    }
    if (excludes(exclude_id)) {
        sql += " AND customer_id != ?";
    }
    sql += " ORDER BY customer_id";

    SQLite::Statement query(db, sql);
    kel::sql::bind_all(query, value);
    if (excludes(exclude_id)) {
        kel::sql::bind_one(query, 2, *exclude_id);
    }
    while (query.executeStep()) {
        const long long customer_id = query.getColumn(0).getInt64();
        if (listed(list, customer_id)) {
            continue;
        }
        list.append(DuplicateCandidate{customer_id, kel::sql::text(query.getColumn(1)),
                                       kel::sql::text(query.getColumn(2)),
                                       kel::sql::text(query.getColumn(3)), match_type});
    }
}

}  // namespace

DuplicateDetector::DuplicateDetector(DatabaseManager& db_manager) : db_manager_(db_manager) {}

QList<DuplicateCandidate> DuplicateDetector::find_duplicate_customers(
    const QString& company_name, const std::optional<QString>& email,
    const std::optional<QString>& phone, std::optional<long long> exclude_id) {
    SQLite::Database& db = db_manager_.connect();
    QList<DuplicateCandidate> duplicates;
    collect(db, "company_name", company_name, false, exclude_id, QStringLiteral("company_name"),
            duplicates);
    if (non_empty(email)) {
        collect(db, "email", *email, true, exclude_id, QStringLiteral("email"), duplicates);
    }
    if (non_empty(phone)) {
        collect(db, "phone", *phone, true, exclude_id, QStringLiteral("phone"), duplicates);
    }
    return duplicates;
}

bool DuplicateDetector::check_order_number_exists(const QString& order_number,
                                                  std::optional<long long> exclude_id) {
    std::string sql = "SELECT COUNT(*) FROM orders WHERE order_number = ?";
    if (excludes(exclude_id)) {
        sql += " AND order_id != ?";
    }
    SQLite::Statement query(db_manager_.connect(), sql);
    kel::sql::bind_all(query, order_number);
    if (excludes(exclude_id)) {
        kel::sql::bind_one(query, 2, *exclude_id);
    }
    return query.executeStep() && query.getColumn(0).getInt64() > 0;
}
