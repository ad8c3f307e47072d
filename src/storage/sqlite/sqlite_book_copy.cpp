// The file book's side of moving a book between a file and a server: its rows read for the
// copy, and a new file built from the rows of a server book.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <QString>
#include <array>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "storage/book_copy.h"
#include "storage/sqlite/backup.h"
#include "storage/sqlite/db_manager.h"
#include "storage/sqlite/migrations.h"
#include "storage/sqlite/order_search.h"

namespace kel::storage::book_copy {
namespace {

// The order number index's own marker among the settings (how far the index is filled): the
// file book's bookkeeping, not a setting of the business, so it is neither copied nor counted.
constexpr const char* kIndexMarker = "'order_search_pending'";

std::string column_list(const Table& table) {
    std::string list;
    for (const Column& column : table.columns) {
        list += list.empty() ? "" : ", ";
        list += column.name;
    }
    return list;
}

std::string settings_filter(const Table& table) {
    return std::string_view(table.name) == "settings"
               ? std::string(" WHERE setting_key <> ") + kIndexMarker
               : std::string();
}

std::string shortest(double value) {
    std::array<char, 64> buffer{};
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    (void)ec;
    return std::string(buffer.data(), end);
}

class FileRows : public Rows {
  public:
    FileRows(SQLite::Database& db, const Table& table)
        : statement_(db, "SELECT " + column_list(table) + " FROM " + table.name +
                             settings_filter(table) + " ORDER BY " + table.columns[0].name),
          width_(static_cast<int>(table.columns.size())) {}

    bool next(Row& row) override {
        // Asked again after the end, it stays at the end.
        if (done_ || !statement_.executeStep()) {
            done_ = true;
            return false;
        }
        row.resize(static_cast<std::size_t>(width_));
        for (int i = 0; i < width_; ++i) {
            const SQLite::Column value = statement_.getColumn(i);
            Cell& cell = row[static_cast<std::size_t>(i)];
            cell.text.clear();
            switch (value.getType()) {
                case SQLITE_INTEGER:
                    cell.type = Cell::Type::Integer;
                    cell.text = std::to_string(value.getInt64());
                    break;
                case SQLITE_FLOAT: {
                    const double number = value.getDouble();
                    cell.type = std::isfinite(number) ? Cell::Type::Real : Cell::Type::Other;
                    cell.text = shortest(number);
                    break;
                }
                case SQLITE_TEXT:
                    cell.type = Cell::Type::Text;
                    cell.text.assign(static_cast<const char*>(value.getBlob()),
                                     static_cast<std::size_t>(value.getBytes()));
                    break;
                case SQLITE_NULL:
                    cell.type = Cell::Type::Null;
                    break;
                default:
                    cell.type = Cell::Type::Other;
                    break;
            }
        }
        return true;
    }

  private:
    SQLite::Statement statement_;
    int width_;
    bool done_ = false;
};

// A money column's sum, added with compensation so that a million amounts come out as close to
// the exact sum as a double can hold.
double money_sum(SQLite::Database& db, const char* sql) {
    SQLite::Statement rows(db, sql);
    double sum = 0.0;
    double lost = 0.0;
    while (rows.executeStep()) {
        const double value = rows.getColumn(0).getDouble();
        const double next = sum + value;
        lost += std::fabs(sum) >= std::fabs(value) ? (sum - next) + value : (value - next) + sum;
        sum = next;
    }
    return sum + lost;
}

Figures file_figures(SQLite::Database& db) {
    Figures figures;
    for (const Table& table : tables()) {
        SQLite::Statement count(
            db, std::string("SELECT COUNT(*) FROM ") + table.name + settings_filter(table));
        count.executeStep();
        figures.rows.push_back(count.getColumn(0).getInt64());
    }
    figures.orders_total = money_sum(db, "SELECT total FROM orders WHERE total IS NOT NULL");
    figures.items_total = money_sum(db, "SELECT total FROM order_items WHERE total IS NOT NULL");
    return figures;
}

bool exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

// Refuses a file that is not an order book of this program, or one of a newer program.
void check_book(const std::string& path, Refused::Reason not_a_book) {
    QString detail;
    const BackupManager::Refusal found = BackupManager::check_database_file(
        QString::fromStdString(path), &detail, nullptr, BackupManager::Depth::Shape);
    if (found == BackupManager::Refusal::Newer) {
        throw Refused(Refused::Reason::BookNewer, path, detail.toStdString());
    }
    if (found != BackupManager::Refusal::None && found != BackupManager::Refusal::InUse) {
        throw Refused(not_a_book, path, detail.toStdString());
    }
}

class FileSource : public Source {
  public:
    explicit FileSource(const std::string& path) : db_(path, SQLite::OPEN_READONLY) {
        // One read transaction: every table and figure is read from the same moment of the
        // book, even while the program writes into it.
        db_.exec("BEGIN");
        db_.exec("SELECT COUNT(*) FROM settings");
    }
    ~FileSource() override {
        try {
            db_.exec("ROLLBACK");
        } catch (const std::exception&) {
            // Closing the connection ends the read anyway.
        }
    }
    std::unique_ptr<Rows> rows(const Table& table) override {
        return std::make_unique<FileRows>(db_, table);
    }
    bool typed() const override { return false; }
    Figures figures() override { return file_figures(db_); }

  private:
    SQLite::Database db_;
};

class FileTarget : public Target {
  public:
    explicit FileTarget(const std::string& path)
        : path_(path), building_(path + ".copying"), db_(make()) {
        db_->exec("BEGIN IMMEDIATE");
        // Filled afterwards by the program, beside its window, as for a book made before the
        // index existed: a million orders go in several times faster without its triggers.
        kel::order_search::drop(*db_);
        db_->exec("DELETE FROM settings");
    }
    ~FileTarget() override {
        if (db_) {
            db_.reset();
            DatabaseManager::remove_database_files(building_);
        }
    }

    void write(const Table& table, Rows& rows) override {
        std::string marks;
        for (std::size_t i = 0; i < table.columns.size(); ++i) {
            marks += i == 0 ? "?" : ", ?";
        }
        SQLite::Statement insert(*db_, std::string("INSERT INTO ") + table.name + " (" +
                                           column_list(table) + ") VALUES (" + marks + ")");
        Row row;
        while (rows.next(row)) {
            for (std::size_t i = 0; i < table.columns.size(); ++i) {
                const int at = static_cast<int>(i) + 1;
                const Cell& cell = row[i];
                if (cell.type == Cell::Type::Null) {
                    insert.bind(at);
                } else if (table.columns[i].kind == Kind::Integer) {
                    long long number = 0;
                    std::from_chars(cell.text.data(), cell.text.data() + cell.text.size(), number);
                    insert.bind(at, static_cast<int64_t>(number));
                } else if (table.columns[i].kind == Kind::Number) {
                    double number = 0.0;
                    std::from_chars(cell.text.data(), cell.text.data() + cell.text.size(), number);
                    insert.bind(at, number);
                } else {
                    insert.bind(at, cell.text);
                }
            }
            insert.exec();
            insert.reset();
        }
    }

    void finish_keys() override {
        // AUTOINCREMENT has recorded the greatest key of each table; the index comes back
        // empty, with its marker, and is filled by the program.
        // An SQLite without FTS5 leaves the book without the index, as a new book would be.
        db_->exec("SAVEPOINT order_search");
        try {
            kel::order_search::create(*db_);
            db_->exec("RELEASE order_search");
        } catch (const SQLite::Exception&) {
            db_->exec("ROLLBACK TO order_search");
            db_->exec("RELEASE order_search");
        }
    }
    Figures figures() override { return file_figures(*db_); }

    void keep() override {
        db_->exec("COMMIT");
        db_.reset();
        // The empty book that is replaced goes with its log: a log left beside the new file
        // would be read into it.
        for (const char* suffix : {"-journal", "-wal", "-shm"}) {
            std::error_code ec;
            std::filesystem::remove(path_ + suffix, ec);
        }
        std::error_code ec;
        std::filesystem::rename(building_, path_, ec);
        if (ec) {
            DatabaseManager::remove_database_files(building_);
            throw std::runtime_error("cannot rename '" + building_ + "' to '" + path_ +
                                     "': " + ec.message());
        }
    }

  private:
    std::unique_ptr<SQLite::Database> make() {
        DatabaseManager::remove_database_files(building_);
        {
            // Written straight into the file (no log beside it), so the closed file alone is
            // the whole book when it is renamed into place.
            DatabaseManager fresh(building_);
            fresh.connect().exec("PRAGMA journal_mode=DELETE");
            fresh.initialize_database();
            fresh.close();
        }
        return std::make_unique<SQLite::Database>(building_, SQLite::OPEN_READWRITE);
    }

    std::string path_;
    std::string building_;
    std::unique_ptr<SQLite::Database> db_;
};

}  // namespace

std::unique_ptr<Source> open_file_source(const std::string& path) {
    if (!exists(path)) {
        throw Refused(Refused::Reason::SourceMissing, path);
    }
    check_book(path, Refused::Reason::SourceNotABook);
    {
        SQLite::Database db(path, SQLite::OPEN_READONLY);
        const int version = kel::migrations::version_of(db);
        if (version < kel::migrations::current_version()) {
            throw Refused(Refused::Reason::SourceOlder, path, std::to_string(version));
        }
    }
    return std::make_unique<FileSource>(path);
}

std::unique_ptr<Target> open_file_target(const std::string& path) {
    if (exists(path)) {
        if (DatabaseManager::held_by_another_connection(path)) {
            throw Refused(Refused::Reason::TargetInUse, path);
        }
        check_book(path, Refused::Reason::TargetNotABook);
        SQLite::Database db(path, SQLite::OPEN_READONLY);
        // A book older than the catalogue of products has none.
        const bool has_products = db.tableExists("products");
        SQLite::Statement count(
            db, std::string("SELECT (SELECT COUNT(*) FROM orders) + (SELECT COUNT(*) FROM "
                            "customers)") +
                    (has_products ? " + (SELECT COUNT(*) FROM products)" : ""));
        count.executeStep();
        if (count.getColumn(0).getInt64() > 0) {
            throw Refused(Refused::Reason::TargetNotEmpty, path);
        }
    }
    try {
        return std::make_unique<FileTarget>(path);
    } catch (...) {
        DatabaseManager::remove_database_files(path + ".copying");
        throw;
    }
}

}  // namespace kel::storage::book_copy
