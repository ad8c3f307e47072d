#pragma once

#include "storage/order_store.h"

namespace kel::pg {
class Connection;
}

namespace kel::storage::postgres {

// Takes the next order number of the current local year from the book's counter of that year,
// "SO-2025-000042", in the caller's open transaction: its commit keeps the number, its
// rollback gives it back, and a desk taking one meanwhile waits for either.
QString take_order_number(kel::pg::Connection& connection);

// The orders and their lines in the server book, on the window's connection: each change is one
// transaction of its own, committed when the call returns and rolled back when it fails.
class PgOrderStore : public OrderStore {
  public:
    explicit PgOrderStore(kel::pg::Connection& connection) : db_(connection) {}

    QString reserve_order_number() override;
    std::optional<Order> order(long long order_id) override;
    std::optional<QString> order_number(long long order_id) override;
    std::optional<OrderItem> item(long long item_id) override;
    QList<OrderLineRow> lines(long long order_id) override;
    QList<StatusChange> history(long long order_id) override;
    std::vector<std::pair<long long, QString>> customer_choices() override;

    long long add_order(const Order& order) override;
    void save_order_form(long long order_id, const Order& order,
                         const QString& stored_status) override;
    void delete_order(long long order_id, long long expected_version) override;
    long long add_item(const OrderItem& item) override;
    std::optional<long long> edit_item(long long item_id, const OrderItem& item) override;
    std::optional<long long> delete_item(long long item_id, long long expected_version) override;
    bool seller_question_asked() override;
    void record_seller_question_asked() override;

    std::optional<QString> stored_status(long long order_id) override;
    std::optional<OrderProgress> progress(long long order_id) override;
    void record_status_change(long long order_id, const QString& old_status,
                              const QString& new_status,
                              const std::optional<QString>& note) override;
    void holding_order(long long order_id, const std::function<void()>& work) override;

  private:
    // Brings the order's total and fulfilment (and with it its last activity) up to date from
    // its lines, inside the caller's transaction.
    void recompute_order(long long order_id);
    // The order a stored line belongs to; nothing when the line is gone.
    std::optional<long long> owner_of(long long item_id);

    // Inside `holding_order`: a status change writes in its transaction, without a commit.
    bool holding_ = false;
    kel::pg::Connection& db_;
};

}  // namespace kel::storage::postgres
