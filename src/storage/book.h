#pragma once

#include <QString>
#include <memory>
#include <string>

#include "storage/export_cursor.h"

namespace kel::storage {

class OrderStore;
class DemoDataSink;
class ReadSession;
class CustomerStore;
class ProductStore;
class SettingsStore;
class BookMaintenance;

// The order book as the program sees it, whatever holds it: the widgets, dialogs and services
// ask it for what they read and write, and never see a statement or a connection. The file
// book (SQLite) is the one implementation today; a book on a database server fits beside it.
//
// Writes go through the book on the window's thread; reads that may take longer than a frame
// run on a reader thread (BookReader) over a session of their own.
class Book {
  public:
    virtual ~Book() = default;

    // Names the book: readers of the same book let go of it together (a restore, the exit).
    // The file book's is its path.
    virtual const std::string& book_key() const = 0;
    // A connection of its own for a reader thread: read-only, or `writable` for upkeep beside
    // the window (filling the search index). Throws when the book cannot be opened.
    virtual std::unique_ptr<ReadSession> open_session(bool writable) = 0;
    // The rows of one export of the reports tab, through a connection of its own (safe to
    // call on the export's worker thread). Throws when the book cannot be read.
    virtual std::unique_ptr<ExportCursor> open_export(ExportTable table) = 0;
    // The orders and their lines, read and changed on the window's thread.
    virtual OrderStore& orders() = 0;
    // The engine that keeps the book and its version, as the About box shows it
    // ("SQLite 3.40.1").
    virtual QString engine_text() const = 0;
    // Where made-up customers and orders for trying the program out are stored.
    virtual DemoDataSink& demo_data() = 0;

    // The customers: add, edit, delete, read one, the duplicate look-ups and the summary.
    virtual CustomerStore& customers() = 0;
    // The product catalogue: add, edit, archive, delete, read one.
    virtual ProductStore& products() = 0;
    // The settings kept in the book.
    virtual SettingsStore& settings() = 0;
    // Backups, restore and deleting all data.
    virtual BookMaintenance& maintenance() = 0;
    // Closes the window's connection at the end of the run (the readers' sessions closed
    // before): the book is left whole and alone. False (logged) when something of it stays
    // behind because another program still has it open.
    virtual bool close_and_checkpoint() noexcept = 0;
    // The same book through a writing connection of its own, for long work on a worker
    // thread (demo data): what that work leaves uncommitted goes with the connection.
    virtual std::unique_ptr<Book> open_for_worker() const = 0;
};

}  // namespace kel::storage
