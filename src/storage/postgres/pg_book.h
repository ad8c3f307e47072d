#pragma once

#include <QString>
#include <memory>
#include <string>

#include "storage/book.h"

namespace kel::pg {
class Connection;
}

namespace kel::storage::postgres {

// The order book on a PostgreSQL server, shared by the desks of a business. The window's thread
// reads and writes through the book's own connection, made at construction; reader threads,
// exports and long work open connections of their own to the same address (a worker's book
// connects on the worker's thread, so the window never waits for the server to answer a new
// connection). Each change is its
// own transaction on the server.
class PgBook : public Book {
  public:
    // Connects to the server at `address` (a libpq URI or connection string) and brings the
    // book to the current schema version. Throws kel::pg::Error when the server cannot be
    // reached or refuses, kel::migrations::NewerBook for a book of a newer program.
    explicit PgBook(std::string address);
    ~PgBook() override;
    PgBook(const PgBook&) = delete;
    PgBook& operator=(const PgBook&) = delete;

    // The address without its password: the name the book's readers share, and what the log
    // and the window may show.
    const std::string& book_key() const override { return key_; }
    std::unique_ptr<ReadSession> open_session(bool writable) override;
    std::unique_ptr<ExportCursor> open_export(ExportTable table) override;
    OrderStore& orders() override;
    QString engine_text() const override;
    DemoDataSink& demo_data() override;
    CustomerStore& customers() override;
    ProductStore& products() override;
    SettingsStore& settings() override;
    BookMaintenance& maintenance() override;
    bool close_and_checkpoint() noexcept override;
    std::unique_ptr<Book> open_for_worker() const override;

    // The address as given, password included: for the book's own further connections only.
    const std::string& address() const { return address_; }
    // The window's connection to the server.
    kel::pg::Connection& connection();
    // For a worker's book: the server process of the window's connection of the book it was
    // opened from (0 when that had none), which is no other desk.
    int window_backend() const { return window_backend_; }

  private:
    // A book for a worker thread: it connects at its first use, on that thread, and takes the
    // book as the window's book brought it to the current version.
    struct ConnectOnFirstUse {};
    PgBook(std::string address, ConnectOnFirstUse);
    kel::pg::Connection& connected() const;

    std::string address_;
    std::string key_;
    mutable std::unique_ptr<kel::pg::Connection> connection_;
    std::unique_ptr<OrderStore> orders_;
    std::unique_ptr<CustomerStore> customers_;
    std::unique_ptr<ProductStore> products_;
    std::unique_ptr<SettingsStore> settings_;
    std::unique_ptr<BookMaintenance> maintenance_;
    std::unique_ptr<DemoDataSink> demo_data_;
    int window_backend_ = 0;
};

}  // namespace kel::storage::postgres
