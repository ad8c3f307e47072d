#pragma once

#include <QObject>
#include <QPointer>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "storage/book.h"
#include "storage/read_session.h"

// Reads the book on a thread of its own, so that the window stays responsive however many
// orders the book holds. Its jobs read through a session of the reader's own (a read-only
// connection that reads beside the window's writes) and see what has been committed.
//
// Jobs run one after the other, in the order posted. Posting a job that `supersedes` makes
// every earlier job of this reader stale: a stale job that has not started is skipped, one
// that is running has its statements interrupted, and what a stale job delivers is dropped.
// A newer keystroke therefore cancels the query of the older one, and only the newest
// result reaches the window.
class BookReader : public QObject {
  public:
    // What a running job knows of itself.
    class Ticket {
      public:
        // True once a newer job superseded this one.
        bool stale() const { return generation_ != reader_->generation_.load(); }
        // Runs `show` on the window's thread with what the job found, unless the job is stale
        // by then.
        template <typename Show>
        void deliver(Show&& show) const {
            reader_->deliver(generation_, std::function<void()>(std::forward<Show>(show)));
        }

      private:
        friend class BookReader;
        Ticket(BookReader* reader, unsigned long long generation)
            : reader_(reader), generation_(generation) {}
        BookReader* reader_;
        unsigned long long generation_;
    };
    using Job = std::function<void(kel::storage::ReadSession&, const Ticket&)>;

    // A `writable` reader's jobs get a session that may write (the search index is filled that
    // way); all others read only. The book outlives its readers.
    explicit BookReader(kel::storage::Book& book, QObject* parent = nullptr, bool writable = false);
    ~BookReader() override;
    BookReader(const BookReader&) = delete;
    BookReader& operator=(const BookReader&) = delete;

    // Queues `job`. A failure the job lets escape is logged, unless the job was stale.
    void post(Job job, bool supersedes = true);
    // Makes every job posted so far stale.
    void cancel_all() { ++generation_; }

    // The tabs' tests drive the widgets one step at a time: with `run_inline` set, jobs run at
    // once on the calling thread and deliver at once. The reader's own tests leave it unset.
    static void set_run_inline(bool run_inline);
    static bool run_inline();

    // Closes the session of every reader of the book named `book_key` in this process and waits
    // until each has let go of it: jobs posted before are made stale (a running one is
    // interrupted), and until `open_all` every job of those readers is skipped, so none opens
    // the book again. A restore puts another file in the book's place meanwhile; at exit the
    // readers' connections go before the window's, so that the last connection to close can
    // write the log back into the book.
    static void close_all(const std::string& book_key);
    // Lets jobs posted from now on open the book named `book_key` again (the file now under
    // its name).
    static void open_all(const std::string& book_key);
    // Sessions that readers of this process hold open right now.
    static int open_connections();

  private:
    void run(const Job& job, unsigned long long generation);
    // The jobs' session on the book; used by one job at a time.
    kel::storage::ReadSession& session();
    void deliver(unsigned long long generation, std::function<void()> show);
    // Closes the session on the reader's own thread, once its current job has stopped.
    void close_session();
    void drop_session();

    kel::storage::Book& book_;
    std::string book_key_;
    bool writable_ = false;
    std::unique_ptr<kel::storage::ReadSession> session_;
    std::atomic<unsigned long long> generation_{0};
    QThread thread_;
    QObject* worker_ = nullptr;
};
