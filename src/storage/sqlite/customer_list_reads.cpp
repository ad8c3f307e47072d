#include "storage/sqlite/customer_list_reads.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <array>
#include <string>

#include "storage/sqlite/sql_bind.h"

namespace kel::storage::sqlite {
namespace {

// The list's columns in display order; each sorts by its own values.
constexpr std::array<const char*, CustomerListRows::kColumnCount> kColumns = {
    "customer_id", "company_name", "contact_person", "phone", "email", "address", "tags", "notes"};

}  // namespace

void SqliteCustomerListReads::read(const CustomerListQuery& list, CustomerListRows& rows) {
    std::string sql = "SELECT * FROM customers";
    if (!list.search.isEmpty()) {
        // Percent signs and underscores in the search act as LIKE wildcards.
        sql += " WHERE company_name LIKE ?1 OR tags LIKE ?1 OR tax_number LIKE ?1";
    }
    sql += " ORDER BY ";
    if (list.sort_column >= 0 && list.sort_column < CustomerListRows::kColumnCount) {
        sql += kColumns[static_cast<std::size_t>(list.sort_column)];
        sql += list.sort_order == Qt::DescendingOrder ? " DESC, " : " ASC, ";
    }
    sql += "company_name";
    SQLite::Statement query(db_, sql);
    if (!list.search.isEmpty()) {
        kel::sql::bind_all(query, QStringLiteral("%") + list.search + QStringLiteral("%"));
    }
    read_customer_list_rows(query, rows);
}

void read_customer_list_rows(SQLite::Statement& query, CustomerListRows& result) {
    const int id_column = query.getColumnIndex("customer_id");
    std::array<int, kColumns.size() - 1> text_columns{};
    for (std::size_t i = 0; i < text_columns.size(); ++i) {
        text_columns[i] = query.getColumnIndex(kColumns[i + 1]);
    }
    result.rows.clear();
    result.text.clear();
    while (query.executeStep()) {
        CustomerListRows::Row row;
        row.customer_id = query.getColumn(id_column).getInt64();
        for (std::size_t i = 0; i < text_columns.size(); ++i) {
            const SQLite::Column column = query.getColumn(text_columns[i]);
            // A null value shows as an empty cell; a number stored in a text column shows as
            // SQLite's text for it.
            const char* bytes = column.isNull() ? nullptr : column.getText(nullptr);
            const std::size_t size =
                bytes != nullptr ? static_cast<std::size_t>(column.getBytes()) : 0;
            row.fields[i] = CustomerListRows::Span{result.text.size(), size};
            if (size > 0) {
                result.text.append(bytes, size);
            }
        }
        result.rows.push_back(row);
    }
}

}  // namespace kel::storage::sqlite
