#pragma once

#include "storage/order_store.h"

class DatabaseManager;

namespace kel::storage::sqlite {

// The orders and their lines in the file book, on the window's connection and under its
// transaction rule (storage/sqlite/db_manager.h).
class SqliteOrderStore : public OrderStore {
  public:
    explicit SqliteOrderStore(DatabaseManager& db) : db_(db) {}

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
    // Runs `change` and commits; a failure is rolled back and thrown.
    template <typename Change>
    auto committed(Change&& change);

    // Inside `holding_order`: a status change writes in its transaction, without a commit.
    bool holding_ = false;
    DatabaseManager& db_;
};

}  // namespace kel::storage::sqlite
