#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

#include "core/order.h"
#include "core/order_item.h"
#include "core/status_engine.h"

namespace kel::storage {

// One stored change of an order's status.
struct StatusChange {
    std::optional<QDateTime> changed_at;  // UTC, as stored; nothing when the row has none
    QString old_status;                   // empty for the first status
    QString new_status;
    QString notes;
    QString changed_by;  // who made it (a server book's login); empty when the book does not say
};

// One line of an order as the orders tab lists it; a value the book does not hold reads 0.
struct OrderLineRow {
    long long item_id = 0;
    QString item_name;
    QString unit;
    double quantity = 0.0;
    double delivered_qty = 0.0;
    double price = 0.0;
    double discount_percent = 0.0;
    double total = 0.0;
};

// The orders and their lines as the window's thread reads and changes them. Each change is one
// transaction: it is committed when the call returns, and a failure is rolled back and thrown
// (std::exception). A change of an order's lines brings the order's total, fulfilment and last
// activity up to date in the same transaction.
class OrderStore : public OrderStatusRecords {
  public:
    // The history note of a status set in the order form (stored in this form; the history
    // panel shows it in the interface language).
    static inline const QString kFormStatusNote = QStringLiteral("Changed in the order form");

    // The next free order number of the current local year, "SO-2025-000042", found under the
    // book's write lock; nothing is stored, so two calls without a save in between give the
    // same number.
    virtual QString reserve_order_number() = 0;

    // The stored order `order_id`; nothing when there is none.
    virtual std::optional<Order> order(long long order_id) = 0;
    // The stored number of order `order_id`; nothing when there is no such order.
    virtual std::optional<QString> order_number(long long order_id) = 0;
    // The stored line `item_id`; nothing when there is none.
    virtual std::optional<OrderItem> item(long long item_id) = 0;
    // The lines of order `order_id` in the order they were entered.
    virtual QList<OrderLineRow> lines(long long order_id) = 0;
    // The status changes of order `order_id`, newest first (ties by the order they were
    // written); the cost follows the order, not the book.
    virtual QList<StatusChange> history(long long order_id) = 0;
    // The customers an order may be given: key and company name, by name.
    virtual std::vector<std::pair<long long, QString>> customer_choices() = 0;

    // Stores a new order (its last activity today) and returns its key.
    virtual long long add_order(const Order& order) = 0;
    // Writes the order form's fields to order `order_id`. When the form's status differs from
    // `stored_status`, the change is recorded in the status history with `kFormStatusNote`:
    // the form writes its status as chosen, without the workflow's rules. The form writes only
    // over the version it was filled from (`order.row_version`; 0 writes over any): when the
    // stored order is another version or gone, nothing is written and a Conflict
    // (storage/conflict.h) is thrown.
    virtual void save_order_form(long long order_id, const Order& order,
                                 const QString& stored_status) = 0;
    // Deletes order `order_id` with its lines and history, when it is still the version
    // `expected_version` (0: any); otherwise nothing is deleted and a Conflict is thrown.
    virtual void delete_order(long long order_id, long long expected_version = 0) = 0;

    // Adds `item` to its order (`item.order_id`) and returns the line's key.
    virtual long long add_item(const OrderItem& item) = 0;
    // Writes the form's values to line `item_id`; returns the order it belongs to, nothing when
    // the line is gone. With a version read (`item.row_version` not 0) it writes only over that
    // version: a line changed or deleted since throws a Conflict and nothing is written.
    virtual std::optional<long long> edit_item(long long item_id, const OrderItem& item) = 0;
    // Deletes line `item_id`; returns the order it belonged to, nothing when it was gone. With
    // `expected_version` not 0, a line changed or deleted since throws a Conflict instead.
    virtual std::optional<long long> delete_item(long long item_id,
                                                 long long expected_version = 0) = 0;

    // The setting that records that the empty seller's block was asked about.
    static constexpr const char* kSellerAskedSetting = "business_details_asked";
    // Whether the first confirmation of this book has asked about the empty seller's block;
    // false when that cannot be read.
    virtual bool seller_question_asked() = 0;
    // Records that it has asked (committed; a failure is rolled back and thrown).
    virtual void record_seller_question_asked() = 0;
};

}  // namespace kel::storage
