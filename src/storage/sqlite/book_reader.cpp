#include "storage/sqlite/book_reader.h"

#include <SQLiteCpp/Database.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <QLoggingCategory>
#include <mutex>
#include <set>
#include <vector>

#include "platform/logging.h"

namespace {
Q_LOGGING_CATEGORY(lcReader, "database.book_reader")

std::atomic<bool> g_run_inline{false};
// Every reader alive, so that all of them can let go of the book at once, and the books no
// job may open now (see BookReader::close_all).
std::mutex g_readers_mutex;
std::set<BookReader*>& readers() {
    static std::set<BookReader*> all;
    return all;
}
std::set<std::string>& closed_books() {
    static std::set<std::string> closed;
    return closed;
}
bool is_closed(const std::string& db_path) {
    const std::lock_guard<std::mutex> lock(g_readers_mutex);
    return closed_books().count(db_path) > 0;
}
std::atomic<int> g_open_connections{0};

// Statements of a stale job stop after this many steps of SQLite's virtual machine (well under
// a millisecond of work).
constexpr int kInterruptCheckSteps = 1000;
constexpr int kBusyTimeoutMs = 5000;

struct InterruptCheck {
    const std::atomic<unsigned long long>* latest;
    unsigned long long generation;
};

int stop_when_stale(void* data) {
    const auto* check = static_cast<const InterruptCheck*>(data);
    return check->latest->load() != check->generation ? 1 : 0;
}

}  // namespace

BookReader::BookReader(std::string db_path, QObject* parent, bool writable)
    : QObject(parent), db_path_(std::move(db_path)), writable_(writable) {
    worker_ = new QObject();
    worker_->moveToThread(&thread_);
    thread_.setObjectName(QStringLiteral("book reader"));
    thread_.start();
    const std::lock_guard<std::mutex> lock(g_readers_mutex);
    readers().insert(this);
}

BookReader::~BookReader() {
    {
        const std::lock_guard<std::mutex> lock(g_readers_mutex);
        readers().erase(this);
    }
    cancel_all();
    thread_.quit();
    thread_.wait();
    delete worker_;
    if (connection_) {
        connection_.reset();
        --g_open_connections;
    }
}

void BookReader::close_all(const std::string& db_path) {
    std::vector<BookReader*> of_book;
    {
        const std::lock_guard<std::mutex> lock(g_readers_mutex);
        closed_books().insert(db_path);
        for (BookReader* reader : readers()) {
            if (reader->db_path_ == db_path) {
                of_book.push_back(reader);
            }
        }
    }
    // Readers are made and deleted on the window's thread only, the one that calls this.
    for (BookReader* reader : of_book) {
        reader->close_connection();
    }
}

void BookReader::open_all(const std::string& db_path) {
    const std::lock_guard<std::mutex> lock(g_readers_mutex);
    closed_books().erase(db_path);
}

int BookReader::open_connections() {
    return g_open_connections.load();
}

void BookReader::close_connection() {
    cancel_all();
    const auto close = [this] {
        if (connection_) {
            connection_.reset();
            --g_open_connections;
        }
    };
    if (run_inline() || QThread::currentThread() == &thread_) {
        close();
        return;
    }
    // Waits for the job that runs now: being stale, its statements are interrupted.
    QMetaObject::invokeMethod(worker_, close, Qt::BlockingQueuedConnection);
}

void BookReader::set_run_inline(bool run_inline) {
    g_run_inline = run_inline;
}

bool BookReader::run_inline() {
    return g_run_inline;
}

void BookReader::post(Job job, bool supersedes) {
    const unsigned long long generation = supersedes ? ++generation_ : generation_.load();
    if (run_inline()) {
        run(job, generation);
        return;
    }
    QMetaObject::invokeMethod(
        worker_, [this, job = std::move(job), generation] { run(job, generation); },
        Qt::QueuedConnection);
}

void BookReader::run(const Job& job, unsigned long long generation) {
    if (generation != generation_.load() || is_closed(db_path_)) {
        return;
    }
    try {
        SQLite::Database& db = connection();
        InterruptCheck check{&generation_, generation};
        const Ticket ticket(this, generation, &check);
        ticket.watch(db);
        job(db, ticket);
        sqlite3_progress_handler(db.getHandle(), 0, nullptr, nullptr);
    } catch (const std::exception& e) {
        if (generation == generation_.load()) {
            kel::log::error(lcReader, QStringLiteral("Error reading the book: %1").arg(e.what()));
        }
    }
}

SQLite::Database& BookReader::connection() {
    // The connection is kept from job to job (its page cache with it) while the book is the
    // same file; a restored book is another file under the same name, and gets a connection
    // of its own.
    struct stat now {};
    const bool found = ::stat(db_path_.c_str(), &now) == 0;
    if (connection_ && found && now.st_dev == file_device_ && now.st_ino == file_inode_) {
        return *connection_;
    }
    if (connection_) {
        connection_.reset();
        --g_open_connections;
    }
    connection_ = std::make_unique<SQLite::Database>(
        db_path_,
        (writable_ ? SQLite::OPEN_READWRITE : SQLite::OPEN_READONLY) | SQLite::OPEN_NOMUTEX,
        kBusyTimeoutMs);
    ++g_open_connections;
    file_device_ = found ? now.st_dev : 0;
    file_inode_ = found ? now.st_ino : 0;
    return *connection_;
}

void BookReader::Ticket::watch(SQLite::Database& db) const {
    sqlite3_progress_handler(db.getHandle(), kInterruptCheckSteps, &stop_when_stale, check_);
}

void BookReader::deliver(unsigned long long generation, std::function<void()> show) {
    if (run_inline()) {
        if (generation == generation_.load()) {
            show();
        }
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this, generation, show = std::move(show)] {
            if (generation == generation_.load()) {
                show();
            }
        },
        Qt::QueuedConnection);
}
