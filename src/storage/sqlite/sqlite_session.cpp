/*
 * Holds one SQLite connection for reading jobs, together with the read objects that work on it,
 * each made at its first request and then kept. A job's stop function is stored by stop_when and
 * installed by watch as SQLite's progress handler, so a long statement can be ended from within;
 * fill_search_index asks the same function between its steps. The file's device and inode are
 * noted at opening, and still_current compares them with what the path names now.
 */
#include "storage/sqlite/sqlite_session.h"

#include "storage/sqlite/customer_list_reads.h"
#include "storage/sqlite/product_list_reads.h"
#include "storage/sqlite/sqlite_order_reads.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <QThread>
#include <stdexcept>

#include "storage/sqlite/order_search.h"
#include "storage/sqlite/sqlite_dashboard_figures.h"

namespace kel::storage::sqlite {
namespace {

// Statements of a stopped job end after this many steps of SQLite's virtual machine (well under
// a millisecond of work).
constexpr int kStopCheckSteps = 1000;
// How long SQLite keeps trying a locked database before the statement fails as busy: 5 seconds.
constexpr int kBusyTimeoutMs = 5000;

// SQLite calls this during a statement with the session given in watch; a non-zero return
// interrupts the statement.
int stop_check(void* data) {
    return static_cast<const SqliteSession*>(data)->stopped() ? 1 : 0;
}

struct FileIdentity {
    bool found = false;
    unsigned long long device = 0;
    unsigned long long inode = 0;
};

FileIdentity identify(const std::string& path) {
    struct stat now {};
    if (::stat(path.c_str(), &now) != 0) {
        return {};
    }
    return {true, static_cast<unsigned long long>(now.st_dev),
            static_cast<unsigned long long>(now.st_ino)};
}

}  // namespace

// OPEN_NOMUTEX leaves out SQLite's own locking of the connection, so two threads must not use a
// session at the same time.
SqliteSession::SqliteSession(const std::string& db_path, bool writable)
    : db_path_(db_path),
      db_(db_path,
          (writable ? SQLite::OPEN_READWRITE : SQLite::OPEN_READONLY) | SQLite::OPEN_NOMUTEX,
          kBusyTimeoutMs) {
    const FileIdentity file = identify(db_path_);
    file_device_ = file.device;
    file_inode_ = file.inode;
}

SqliteSession::~SqliteSession() {
    // The handler points to this session and reads stop_, which is destroyed before db_ is, so it
    // has to be off by then.
    sqlite3_progress_handler(db_.getHandle(), 0, nullptr, nullptr);
}

bool SqliteSession::still_current() const {
    const FileIdentity now = identify(db_path_);
    // Inode numbers are unique only within one device, so both must match. A path that names no
    // file counts as not current.
    return now.found && now.device == file_device_ && now.inode == file_inode_;
}

// An empty function takes the check off the connection.
void SqliteSession::stop_when(std::function<bool()> stop) {
    stop_ = std::move(stop);
    watch();
}

void SqliteSession::watch() {
    if (stop_) {
        sqlite3_progress_handler(db_.getHandle(), kStopCheckSteps, &stop_check, this);
    } else {
        sqlite3_progress_handler(db_.getHandle(), 0, nullptr, nullptr);
    }
}

DashboardFigures& SqliteSession::figures() {
    if (!figures_) {
        figures_ = std::make_unique<SqliteDashboardFigures>(db_);
    }
    return *figures_;
}

OrderListReads& SqliteSession::order_list() {
    if (!order_list_) {
        order_list_ = std::make_unique<SqliteOrderListReads>(*this);
    }
    return *order_list_;
}

OrderReads& SqliteSession::order_reads() {
    if (!order_reads_) {
        order_reads_ = std::make_unique<SqliteOrderReads>(*this);
    }
    return *order_reads_;
}

void SqliteSession::fill_search_index() {
    // The stop check comes first, so a stopped job begins no further step. The loop ends when
    // fill_step returns true, with a pause after each unfinished step.
    while (!stopped() && !kel::order_search::fill_step(db_, kel::order_search::kFillStepRows)) {
        QThread::msleep(kel::order_search::kFillPauseMs);
    }
}

SqliteSession& sqlite_session(ReadSession& session) {
    // The pointer form of the cast gives null for another kind of session, which allows the
    // clearer error below.
    auto* own = dynamic_cast<SqliteSession*>(&session);
    if (own == nullptr) {
        throw std::logic_error("a session of another kind of book reached the file book");
    }
    return *own;
}

}  // namespace kel::storage::sqlite

namespace kel::storage::sqlite {

ProductListReads& SqliteSession::product_list() {
    if (!product_list_) {
        product_list_ = std::make_unique<SqliteProductListReads>(db_);
    }
    return *product_list_;
}

CustomerListReads& SqliteSession::customer_list() {
    if (!customer_list_) {
        customer_list_ = std::make_unique<SqliteCustomerListReads>(db_);
    }
    return *customer_list_;
}

}  // namespace kel::storage::sqlite
