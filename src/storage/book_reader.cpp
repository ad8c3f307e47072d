#include "storage/book_reader.h"

#include <QLoggingCategory>
#include <mutex>
#include <set>
#include <vector>

#include "platform/logging.h"
#include "storage/server_reach.h"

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
bool is_closed(const std::string& book_key) {
    const std::lock_guard<std::mutex> lock(g_readers_mutex);
    return closed_books().count(book_key) > 0;
}
std::atomic<int> g_open_connections{0};

}  // namespace

BookReader::BookReader(kel::storage::Book& book, QObject* parent, bool writable)
    : QObject(parent), book_(book), book_key_(book.book_key()), writable_(writable) {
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
    drop_session();
}

void BookReader::drop_session() {
    if (session_) {
        session_.reset();
        --g_open_connections;
    }
}

void BookReader::close_all(const std::string& book_key) {
    std::vector<BookReader*> of_book;
    {
        const std::lock_guard<std::mutex> lock(g_readers_mutex);
        closed_books().insert(book_key);
        for (BookReader* reader : readers()) {
            if (reader->book_key_ == book_key) {
                of_book.push_back(reader);
            }
        }
    }
    // Readers are made and deleted on the window's thread only, the one that calls this.
    for (BookReader* reader : of_book) {
        reader->close_session();
    }
}

void BookReader::open_all(const std::string& book_key) {
    const std::lock_guard<std::mutex> lock(g_readers_mutex);
    closed_books().erase(book_key);
}

int BookReader::open_connections() {
    return g_open_connections.load();
}

void BookReader::close_session() {
    cancel_all();
    const auto close = [this] { drop_session(); };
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
    if (generation != generation_.load() || is_closed(book_key_)) {
        return;
    }
    try {
        kel::storage::ReadSession& open = session();
        open.stop_when([this, generation] { return generation != generation_.load(); });
        const Ticket ticket(this, generation);
        job(open, ticket);
        open.stop_when({});
    } catch (const std::exception& e) {
        if (generation == generation_.load()) {
            kel::log::error(lcReader, QStringLiteral("Error reading the book: %1").arg(e.what()));
        }
        // A read that lost the server shows the window's unreachable state, as a save does.
        kel::storage::report_if_lost(e);
    }
}

kel::storage::ReadSession& BookReader::session() {
    // The session is kept from job to job (its page cache with it) while the book is the same;
    // a restored book is another book under the same name, and gets a session of its own.
    if (session_ && session_->still_current()) {
        return *session_;
    }
    drop_session();
    session_ = book_.open_session(writable_);
    ++g_open_connections;
    return *session_;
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
