#pragma once

#include <string>

namespace SQLite {
class Database;
}

// The index that finds order numbers by any part of them: an FTS5 table with trigram tokens
// (`order_search`, one row per order, its rowid the order's key), kept in step with `orders`
// by three triggers. A search for "%25-09%" then reads a few posting lists instead of every
// order. The index only narrows the candidates: the list applies the search's own LIKE to them,
// so what is found is exactly what a scan finds.
//
// A book made before the index existed gets the empty index and its triggers at the next start
// (quick); its older orders are filled in afterwards, in small steps, beside the running
// window. Until every step is done the list searches by scanning, as before.
namespace kel::order_search {

// The window fills an older book's index in steps of this many orders, pausing between them so
// that its own saves wait at most one step.
constexpr int kFillStepRows = 2000;
constexpr unsigned long kFillPauseMs = 30;

// Creates the index and its triggers when the book has none, inside the caller's transaction;
// orders already stored are left for `fill_step`.
void create(SQLite::Database& db);
// Removes the index and its triggers inside the caller's transaction (deleting every order
// goes twenty times faster without a trigger per row); true when there was an index, which the
// caller then makes anew, empty, with `create`.
bool drop(SQLite::Database& db);
// `create` in a transaction of its own. Throws when the index cannot be made (an SQLite without
// FTS5): the book stays as it was and the list searches by scanning.
void ensure(SQLite::Database& db);
// Indexes up to `rows` of the older orders in one transaction; true once none is left.
bool fill_step(SQLite::Database& db, int rows);
// True when the index exists and holds every order.
bool ready(SQLite::Database& db);
// True for a trigger of this index exactly as the program creates it (a restored book may carry
// them; any other trigger is foreign).
bool is_own_trigger(const std::string& name, const std::string& sql);

}  // namespace kel::order_search
