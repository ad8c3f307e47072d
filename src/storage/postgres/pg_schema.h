#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kel::pg {
class Connection;
}

// The versions of the server book's schema: the same versions as the file book's (see
// storage/sqlite/migrations.h), each made by a step written in the server's own types —
// `numeric` money, `date` and `timestamptz`, identity keys, trigram search. The version is
// kept in the one-row table `schema_version`.
namespace kel::pg_schema {

struct Step {
    std::string what;  // what the step does, for the log
    std::function<void(pg::Connection&)> apply;
};

// The number of steps: the version this program makes.
int step_count();

// The version recorded in the book on `connection`; 0 for an empty database.
int version_of(pg::Connection& connection);

// Brings the server book to the current version in one transaction, under an advisory lock so
// that two desks starting the program at once do not both run the steps: the second waits and
// then finds the book up to date. A book of a newer version throws
// kel::migrations::NewerBook and is left untouched; a failing step rolls back the whole upgrade
// and is thrown. Returns the version the book had.
int upgrade(pg::Connection& connection);

// The same steps inside the caller's open transaction, without the lock (the caller holds the
// book's tables, as a restore does): the commit, or the rollback of a failing step, is the
// caller's. Returns the version the book had.
int upgrade_in_transaction(pg::Connection& connection);

// Tests only: makes the empty database on `connection` a book of `version` (1 up to the
// current one) by the steps up to it, in one transaction: the book an earlier program made.
void make_book_of_version_for_tests(pg::Connection& connection, int version);

// Brings the order numbers' counters of each year up to the greatest number the book's orders
// of that year hold (a book whose orders came in other than through the program: a copy).
void count_order_numbers(pg::Connection& connection);

// The channel on which the book announces its committed changes (see make_change_signals).
extern const char* const kChangeChannel;
// The application name of a desk's connection that only listens on kChangeChannel.
extern const char* const kListenerName;

// Makes, or makes anew, the book's own functions and triggers that announce each committed
// change to the listening desks: "orders:12,15" on kChangeChannel, "orders:*" for a bulk
// change or an emptied table. Part of version 3; a restore runs it again so the restored book
// announces with this program's definitions whatever the archive held.
void make_change_signals(pg::Connection& connection);

// The book's own functions and triggers as a backup's table of contents names them:
// "function kel_order_changed()", "trigger orders kel_orders_added", ...
std::vector<std::string> change_signal_names();
// Statements that drop those functions and, with them, their triggers.
std::string drop_change_signals();

}  // namespace kel::pg_schema
