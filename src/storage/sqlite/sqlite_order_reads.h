#pragma once

#include "storage/order_list.h"
#include "storage/order_reads.h"

namespace kel::storage::sqlite {

class SqliteSession;

// The orders list read through a reader's session of the file book
// (storage/sqlite/order_list_query.h); a stale job's statements stop.
class SqliteOrderListReads : public OrderListReads {
  public:
    explicit SqliteOrderListReads(SqliteSession& session) : session_(session) {}

    OrderListRows first_rows(const OrderListFilter& filter, int limit, const QDate& today) override;
    std::vector<long long> order_ids(const OrderListFilter& filter) override;
    OrderListRows rows(const std::vector<long long>& ids, const QDate& today) override;

  private:
    SqliteSession& session_;
};

// Smart close's candidates and a confirmation's data, read through a reader's session.
class SqliteOrderReads : public OrderReads {
  public:
    explicit SqliteOrderReads(SqliteSession& session) : session_(session) {}

    void smart_close_keys(const QDate& cutoff,
                          const std::function<void(const SmartCloseKey&)>& each) override;
    QList<SmartCloseCandidate> smart_close_rows(const std::vector<long long>& ids) override;
    std::optional<OrderConfirmationData> order_confirmation(long long order_id,
                                                            kel::JobControl* control) override;

  private:
    SqliteSession& session_;
};

}  // namespace kel::storage::sqlite
