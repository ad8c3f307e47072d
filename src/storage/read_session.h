#pragma once

#include <functional>

namespace kel::storage {

class DashboardFigures;
class CustomerListReads;
class ProductListReads;
class OrderListReads;
class OrderReads;

// One connection of a reader thread to the book. A session is used by one job at a time and
// kept from job to job while it reads the book that is current under the book's name.
class ReadSession {
  public:
    virtual ~ReadSession() = default;

    // False once another book has taken this one's place (a restore put another file under the
    // name): the reader then opens a new session.
    virtual bool still_current() const = 0;
    // From now on, statements of this session stop with an exception soon after `stop` says
    // true (checked every few steps of the engine, well under a millisecond of work): a newer
    // keystroke cancels an older query. An empty function stops nothing.
    virtual void stop_when(std::function<bool()> stop) = 0;
    // The figures of the book: dashboard, key-figure window, currency split, insights.
    virtual DashboardFigures& figures() = 0;
    // The reads of the orders list (storage/order_list.h).
    virtual OrderListReads& order_list() = 0;
    // The other reads about orders off the window's thread (storage/order_reads.h).
    virtual OrderReads& order_reads() = 0;

    // Upkeep on a writable session: adds the orders stored before the book had its search
    // index to it, a few thousand per short transaction with a pause between them so that the
    // window's saves wait at most one step; returns once every order is in the index or the
    // session is told to stop. Searches scan meanwhile.
    virtual void fill_search_index() = 0;
    // The customers list.
    virtual CustomerListReads& customer_list() = 0;
    // The products list and the catalogue's suggestions for an order line.
    virtual ProductListReads& product_list() = 0;
};

}  // namespace kel::storage
