#pragma once

#include "storage/order_reads.h"

namespace kel::pg {
class Connection;
}

namespace kel::storage::postgres {

// Smart close's candidates and a confirmation's data, read through a reader's connection to the
// server book as the file book reads them (storage/sqlite/smart_close_candidates.h,
// order_document_rows.h).
class PgOrderReads : public OrderReads {
  public:
    explicit PgOrderReads(kel::pg::Connection& connection) : db_(connection) {}

    void smart_close_keys(const QDate& cutoff,
                          const std::function<void(const SmartCloseKey&)>& each) override;
    QList<SmartCloseCandidate> smart_close_rows(const std::vector<long long>& ids) override;
    std::optional<OrderConfirmationData> order_confirmation(long long order_id,
                                                            kel::JobControl* control) override;

  private:
    kel::pg::Connection& db_;
};

}  // namespace kel::storage::postgres
