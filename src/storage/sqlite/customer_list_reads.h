#pragma once

#include <memory>

#include "storage/customer_list.h"

namespace SQLite {
class Database;
class Statement;
}  // namespace SQLite

namespace kel::storage::sqlite {

// The customers list on a reader's connection.
class SqliteCustomerListReads : public CustomerListReads {
  public:
    explicit SqliteCustomerListReads(SQLite::Database& db) : db_(db) {}

    void read(const CustomerListQuery& query, CustomerListRows& rows) override;

  private:
    SQLite::Database& db_;
};

// Reads the rows of `query` (all columns of `customers`, positioned before its first row) into
// `rows`, replacing what they held but keeping their memory. A failure goes to the caller.
void read_customer_list_rows(SQLite::Statement& query, CustomerListRows& rows);

}  // namespace kel::storage::sqlite
