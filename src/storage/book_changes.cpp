#include "storage/book_changes.h"

#include "storage/book.h"
#include "storage/postgres/pg_book.h"
#include "storage/postgres/pg_change_listener.h"
#include "storage/postgres/pg_connection.h"

namespace kel::storage {

BookChanges* listen_for_changes(Book& book, QObject* parent) {
    auto* server = dynamic_cast<postgres::PgBook*>(&book);
    if (server == nullptr) {
        return nullptr;
    }
    // The book's own connection writes what the window already shows: its announcements are
    // left out.
    return new postgres::PgChangeListener(
        server->address(), [server] { return server->connection().backend_pid(); }, parent);
}

}  // namespace kel::storage
