#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

// Allowed moves between order statuses: for each status code, the codes it may move to.
// CLOSED and CANCELLED are terminal; only a forced move leaves them or goes back to DRAFT.
extern const std::vector<std::pair<QString, QStringList>> STATUS_TRANSITIONS;

// Legacy status codes and their current form (NEW is read as OPEN and never written).
extern const std::vector<std::pair<QString, QString>> STATUS_MAPPING;

// The workflow's answer to a status change: allowed, or refused by one of its rules. A refusal
// by a rule can be forced; an order that is not stored cannot be moved at all. Failures of the
// database are never a verdict: they reach the caller as exceptions.
struct StatusVerdict {
    enum class Rule {
        Allowed,
        // The move is not in the table of allowed moves.
        NotAllowed,
        // Closing an order that has no lines.
        NoItems,
        // Closing an order below 100 % fulfilment.
        NotFulfilled,
        // Delivering an order of which nothing is delivered.
        NothingDelivered,
        // No order with that key is stored.
        OrderMissing,
    };
    Rule rule = Rule::Allowed;
    QString from;
    QString to;
    double fulfillment = 0.0;

    bool allowed() const { return rule == Rule::Allowed; }
    // True for a refusal that a forced move lifts.
    bool can_force() const { return rule != Rule::Allowed && rule != Rule::OrderMissing; }
    // Why the move is refused, in English for the log ("Cannot transition from OPEN to
    // CLOSED"); a null text when it is allowed.
    QString message() const;
    // The same in the interface language.
    QString text() const;
};

// What the rules need to know of an order besides its status.
struct OrderProgress {
    double fulfillment = 0.0;
    long long item_count = 0;
    double delivered_quantity = 0.0;
};

// What the workflow reads and writes of the stored orders; the order book's store provides it
// (storage/order_store.h), so the rules here know no statement.
class OrderStatusRecords {
  public:
    virtual ~OrderStatusRecords() = default;
    // The stored status of order `order_id`; nothing when no such order is stored.
    virtual std::optional<QString> stored_status(long long order_id) = 0;
    // The order's fulfilment, number of lines and delivered quantity (0 for none); nothing
    // when no such order is stored.
    virtual std::optional<OrderProgress> progress(long long order_id) = 0;
    // Stores the order's new status (a move to CLOSED also stamps its closing time), its last
    // activity and one status history row with `note`, in one transaction that is committed;
    // a failure is rolled back and thrown. Inside `holding_order` it writes in that one's
    // transaction instead.
    virtual void record_status_change(long long order_id, const QString& old_status,
                                      const QString& new_status,
                                      const std::optional<QString>& note) = 0;
    // Runs `work` in one transaction in which nobody else can change order `order_id`: the
    // server book locks the order's row before `work` reads it, the file book holds its write
    // lock. What `work` reads is what its writes are judged on. Committed when `work` returns;
    // rolled back and thrown when it throws (or the hold cannot be had).
    virtual void holding_order(long long order_id, const std::function<void()>& work) = 0;
};

// Decides whether an order may change status and performs the change, writing the order's
// new status and one status history row together.
class StatusEngine {
  public:
    explicit StatusEngine(OrderStatusRecords& records);

    // Upper-cases the code and maps a legacy code onto its current form.
    static QString normalize_status(const QString& status);

    // The rules alone, on what is known of the order; reads nothing, so it serves a reader
    // thread as well. `force` lifts every rule.
    static StatusVerdict judge(const QString& from_status, const QString& to_status,
                               const OrderProgress& progress, bool force = false);

    // The verdict on moving order `order_id` from `from_status` to `to_status`. Reads the
    // order's lines for the closing and delivery rules; writes nothing. An order without a
    // stored row meets no closing or delivery rule.
    StatusVerdict can_transition(long long order_id, const QString& from_status,
                                 const QString& to_status, bool force = false);

    // Moves the order to `new_status` and records the move in the status history, with
    // `reason` as its note; returns the verdict (a refusal writes nothing). The rules are
    // applied to the status stored at that moment, read in the transaction that writes the
    // move: a move another desk made meanwhile is judged as it now stands. A database failure
    // (a write lock held elsewhere, a full disk) is rolled back, logged and thrown: it is no
    // refusal of the workflow.
    StatusVerdict transition(long long order_id, const QString& new_status, bool force = false,
                             std::optional<QString> reason = std::nullopt);

  private:
    OrderStatusRecords& records_;
};
