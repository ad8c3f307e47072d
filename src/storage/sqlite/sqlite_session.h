#pragma once

#include <SQLiteCpp/Database.h>

#include <functional>
#include <memory>
#include <string>

#include "storage/read_session.h"

namespace kel::storage::sqlite {

class SqliteDashboardFigures;
class SqliteCustomerListReads;
class SqliteProductListReads;
class SqliteOrderListReads;
class SqliteOrderReads;

// A reader thread's connection to the file book: read-only (or writable for upkeep), with its
// own page cache kept from job to job.
class SqliteSession : public ReadSession {
  public:
    SqliteSession(const std::string& db_path, bool writable);
    ~SqliteSession() override;
    SqliteSession(const SqliteSession&) = delete;
    SqliteSession& operator=(const SqliteSession&) = delete;

    bool still_current() const override;
    void stop_when(std::function<bool()> stop) override;
    void fill_search_index() override;

    SQLite::Database& db() { return db_; }
    // Puts the session's stop check back on the connection, after a statement of the storage
    // code used a progress handler of its own.
    void watch();
    // True when the session's stop check says stop.
    bool stopped() const { return stop_ && stop_(); }
    OrderListReads& order_list() override;
    OrderReads& order_reads() override;

  private:
    std::string db_path_;
    SQLite::Database db_;
    // Which file the connection has open: a restore puts another file under the same name.
    unsigned long long file_device_ = 0;
    unsigned long long file_inode_ = 0;
    std::function<bool()> stop_;

  public:
    DashboardFigures& figures() override;
    // The customers list, read on this session's connection.
    CustomerListReads& customer_list() override;
    ProductListReads& product_list() override;

  private:
    // The figures' statements on this connection, made on first use.
    std::unique_ptr<SqliteDashboardFigures> figures_;
    std::unique_ptr<SqliteCustomerListReads> customer_list_;
    std::unique_ptr<SqliteProductListReads> product_list_;
    // The orders' reads, made on first use.
    std::unique_ptr<SqliteOrderListReads> order_list_;
    std::unique_ptr<SqliteOrderReads> order_reads_;
};

// The SQLite connection of a session of the file book; for the storage code only.
SqliteSession& sqlite_session(ReadSession& session);

}  // namespace kel::storage::sqlite
