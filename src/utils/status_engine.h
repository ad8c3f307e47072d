#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

class DatabaseManager;

// Allowed moves between order statuses: for each status code, the codes it may move to.
// CLOSED and CANCELLED are terminal; only a forced move leaves them or goes back to DRAFT.
extern const std::vector<std::pair<QString, QStringList>> STATUS_TRANSITIONS;

// Legacy status codes and their current form (NEW is read as OPEN and never written).
extern const std::vector<std::pair<QString, QString>> STATUS_MAPPING;

// Decides whether an order may change status and performs the change, writing the order's
// new status and one status history row together.
class StatusEngine {
  public:
    explicit StatusEngine(DatabaseManager& db_manager);

    // Upper-cases the code and maps a legacy code onto its current form.
    static QString normalize_status(const QString& status);

    // (allowed, reason): reason is a null text when allowed. Reads the order's lines for the
    // closing and delivery rules; writes nothing. `force` lifts every rule.
    std::pair<bool, QString> can_transition(long long order_id, const QString& from_status,
                                            const QString& to_status, bool force = false);

    // (success, error message): moves the order to `new_status` and records the move in the
    // status history, with `reason` as its note. Database failures while reading reach the
    // caller; a failure while writing is rolled back and returned as the message.
    std::pair<bool, QString> transition(long long order_id, const QString& new_status,
                                        bool force = false,
                                        std::optional<QString> reason = std::nullopt);

  private:
    DatabaseManager& db_manager_;
};
