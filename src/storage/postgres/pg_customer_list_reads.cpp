#include "storage/postgres/pg_customer_list_reads.h"

#include <array>
#include <string>

#include "storage/postgres/pg_connection.h"
#include "storage/postgres/pg_parts.h"
#include "storage/postgres/pg_text_match.h"

namespace kel::storage::postgres {
namespace {

// The list's columns in display order; each sorts by its own values.
constexpr std::array<const char*, CustomerListRows::kColumnCount> kColumns = {
    "customer_id", "company_name", "contact_person", "phone", "email", "address", "tags", "notes"};

// How the file book orders a column: texts by their bytes, a null before every value going
// up and after them going down.
std::string sort_term(int column, Qt::SortOrder order) {
    std::string term = kColumns[static_cast<std::size_t>(column)];
    if (column > 0) {
        term += " COLLATE \"C\"";
    }
    term += order == Qt::DescendingOrder ? " DESC NULLS LAST" : " ASC NULLS FIRST";
    return term;
}

}  // namespace

void PgCustomerListReads::read(const CustomerListQuery& list, CustomerListRows& result) {
    std::string sql =
        "SELECT customer_id, company_name, contact_person, phone, email, address, tags, notes "
        "FROM customers";
    kel::pg::Params params;
    if (!list.search.isEmpty()) {
        sql += " WHERE " + ascii_folded_like("company_name", "$1") + " OR " +
               ascii_folded_like("tags", "$1") + " OR " + ascii_folded_like("tax_number", "$1");
        params.add(QStringLiteral("%") + list.search + QStringLiteral("%"));
    }
    sql += " ORDER BY ";
    if (list.sort_column >= 0 && list.sort_column < CustomerListRows::kColumnCount) {
        sql += sort_term(list.sort_column, list.sort_order) + ", ";
    }
    sql += "company_name COLLATE \"C\"";

    result.rows.clear();
    result.text.clear();
    connection_.each_row(sql, params, [&](const kel::pg::Result& one) {
        CustomerListRows::Row row;
        row.customer_id = one.integer(0, 0);
        for (int i = 1; i < CustomerListRows::kColumnCount; ++i) {
            // A null value shows as an empty cell.
            const std::string_view text = one.is_null(0, i) ? std::string_view() : one.text(0, i);
            row.fields[i - 1] = CustomerListRows::Span{result.text.size(), text.size()};
            result.text.append(text);
        }
        result.rows.push_back(row);
    });
}

std::unique_ptr<CustomerListReads> make_customer_list_reads(kel::pg::Connection& connection) {
    return std::make_unique<PgCustomerListReads>(connection);
}

}  // namespace kel::storage::postgres
