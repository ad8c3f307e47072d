/*
 * Decides whether an order may move from one status to another, and carries out the move. A
 * request goes through transition, which holds the order, reads its stored status and has
 * can_transition fetch the figures the target needs; judge then applies the rules to those values
 * without touching the records. The outcome is a verdict naming the rule that refused, which
 * message and text turn into words. Statuses are normalized before they are compared, so the
 * tables need upper-case codes.
 */
#include "core/status_engine.h"

#include <exception>

#include "i18n/translations.h"
#include "platform/logging.h"
#include "platform/text_format.h"

namespace {
Q_LOGGING_CATEGORY(lcStatusEngine, "utils.status_engine")

const QString kClosed = QStringLiteral("CLOSED");
const QString kDelivered = QStringLiteral("DELIVERED");

// The verdict's text from the catalogue, with its placeholders filled in; `english` is the
// text the log keeps.
QString verdict_text(const StatusVerdict& verdict, bool translated) {
    QString key;
    QString english;
    switch (verdict.rule) {
        case StatusVerdict::Rule::Allowed:
            // An allowed move has nothing to explain, so its text is empty.
            return QString();
        case StatusVerdict::Rule::NotAllowed:
            key = QStringLiteral("status_cannot_transition");
            english = QStringLiteral("Cannot transition from {from} to {to}");
            break;
        case StatusVerdict::Rule::NoItems:
            key = QStringLiteral("status_close_without_items");
            english = QStringLiteral("Cannot close order without items");
            break;
        case StatusVerdict::Rule::NotFulfilled:
            key = QStringLiteral("status_close_not_fulfilled");
            english = QStringLiteral(
                "Cannot close order with {percent}% fulfillment (requires 100% or "
                "force)");
            break;
        case StatusVerdict::Rule::NothingDelivered:
            key = QStringLiteral("status_deliver_without_quantities");
            english = QStringLiteral("Cannot mark as Delivered without delivered quantities");
            break;
        case StatusVerdict::Rule::OrderMissing:
            key = QStringLiteral("order_not_found");
            english = QStringLiteral("Order not found");
            break;
    }
    // The placeholders are filled after the lookup, so a translation may put them in any order,
    // but it must keep their names unchanged.
    QString text = translated ? get_translator().t(key, english) : english;
    return text.replace(QStringLiteral("{from}"), verdict.from)
        .replace(QStringLiteral("{to}"), verdict.to)
        .replace(QStringLiteral("{percent}"), kel::format_one_decimal(verdict.fulfillment));
}

// Null means the status has no row at all, unlike an empty list, which marks a status with no way
// out; judge refuses both. The pointer leads into STATUS_TRANSITIONS and is not the caller's to
// free.
const QStringList* targets_of(const QString& status) {
    for (const auto& [from, targets] : STATUS_TRANSITIONS) {
        if (from == status) {
            return &targets;
        }
    }
    return nullptr;
}

}  // namespace

// The moves open to each status without force. CLOSED and CANCELLED have empty lists, so they are
// final, and CLOSED can be reached from DELIVERED alone. A target listed here may still be refused
// by judge because of the order's figures.
const std::vector<std::pair<QString, QStringList>> STATUS_TRANSITIONS = {
    {QStringLiteral("DRAFT"), {QStringLiteral("OPEN"), QStringLiteral("CANCELLED")}},
    {QStringLiteral("OPEN"),
     {QStringLiteral("IN_PROGRESS"), QStringLiteral("CONFIRMED"), QStringLiteral("CANCELLED")}},
    {QStringLiteral("CONFIRMED"),
     {QStringLiteral("IN_PROGRESS"), QStringLiteral("READY"), QStringLiteral("CANCELLED")}},
    {QStringLiteral("IN_PROGRESS"),
     {QStringLiteral("READY"), QStringLiteral("DELIVERED"), QStringLiteral("CANCELLED")}},
    {QStringLiteral("READY"), {QStringLiteral("DELIVERED"), QStringLiteral("CANCELLED")}},
    {QStringLiteral("DELIVERED"), {QStringLiteral("CLOSED")}},
    {QStringLiteral("CLOSED"), {}},
    {QStringLiteral("CANCELLED"), {}},
    {QStringLiteral("NEW"),
     {QStringLiteral("CONFIRMED"), QStringLiteral("IN_PROGRESS"), QStringLiteral("CANCELLED")}},
};

// Codes missing here, such as DRAFT, pass through normalize_status in upper case but otherwise
// unchanged.
const std::vector<std::pair<QString, QString>> STATUS_MAPPING = {
    {QStringLiteral("NEW"), QStringLiteral("OPEN")},
    {QStringLiteral("CONFIRMED"), QStringLiteral("CONFIRMED")},
    {QStringLiteral("IN_PROGRESS"), QStringLiteral("IN_PROGRESS")},
    {QStringLiteral("READY"), QStringLiteral("READY")},
    {QStringLiteral("DELIVERED"), QStringLiteral("DELIVERED")},
    {QStringLiteral("CLOSED"), QStringLiteral("CLOSED")},
    {QStringLiteral("CANCELLED"), QStringLiteral("CANCELLED")},
};

QString StatusVerdict::message() const {
    return verdict_text(*this, false);
}

QString StatusVerdict::text() const {
    return verdict_text(*this, true);
}

StatusEngine::StatusEngine(OrderStatusRecords& records) : records_(records) {}

QString StatusEngine::normalize_status(const QString& status) {
    // Upper case comes first because the table is compared exactly: "new" becomes "NEW" and then
    // "OPEN". White space is not removed.
    const QString upper = status.toUpper();
    for (const auto& [code, current] : STATUS_MAPPING) {
        if (code == upper) {
            return current;
        }
    }
    return upper;
}

StatusVerdict StatusEngine::judge(const QString& from_status, const QString& to_status,
                                  const OrderProgress& progress, bool force) {
    StatusVerdict verdict;
    // A NEW order is therefore judged by the moves of OPEN, and the verdict carries the normalized
    // codes, not the ones passed in.
    verdict.from = normalize_status(from_status);
    verdict.to = normalize_status(to_status);
    verdict.fulfillment = progress.fulfillment;
    // Force outranks every rule below, the table included: even CANCELLED to OPEN passes. Staying
    // at the same status is allowed without looking at the figures.
    if (verdict.from == verdict.to || force) {
        return verdict;
    }
    const QStringList* targets = targets_of(verdict.from);
    // The first rule that fails is the one reported. The table comes first, and missing lines come
    // before fulfillment, so closing an empty order names the lacking lines and not a percentage.
    if (targets == nullptr || !targets->contains(verdict.to)) {
        verdict.rule = StatusVerdict::Rule::NotAllowed;
    } else if (verdict.to == kClosed && progress.item_count == 0) {
        verdict.rule = StatusVerdict::Rule::NoItems;
    } else if (verdict.to == kClosed && progress.fulfillment < 100.0) {
        verdict.rule = StatusVerdict::Rule::NotFulfilled;
    } else if (verdict.to == kDelivered && progress.delivered_quantity == 0.0) {
        verdict.rule = StatusVerdict::Rule::NothingDelivered;
    }
    return verdict;
}

StatusVerdict StatusEngine::can_transition(long long order_id, const QString& from_status,
                                           const QString& to_status, bool force) {
    // Only the rules of the target need the order's figures; without a stored order every
    // figure meets them.
    OrderProgress progress{100.0, 1, 1.0};
    const QString to = normalize_status(to_status);
    // With force, judge ignores the figures, and other targets have no rule about them, so the
    // records are not asked.
    if (!force && (to == kClosed || to == kDelivered)) {
        const std::optional<OrderProgress> stored = records_.progress(order_id);
        if (to == kClosed && stored) {
            progress.fulfillment = stored->fulfillment;
            progress.item_count = stored->item_count;
        }
        // A missing progress record counts as nothing delivered and the move is refused, whereas
        // closing keeps the passing figures set above.
        if (to == kDelivered) {
            progress.delivered_quantity = stored ? stored->delivered_quantity : 0.0;
        }
    }
    return judge(from_status, to_status, progress, force);
}

StatusVerdict StatusEngine::transition(long long order_id, const QString& new_status, bool force,
                                       std::optional<QString> reason) {
    // Declared outside the callback, which fills it by reference, so the result is still there
    // once the order is released.
    StatusVerdict verdict;
    try {
        // The stored status is read, judged and changed while the order is held: no other desk
        // changes it in between.
        records_.holding_order(order_id, [&] {
            const std::optional<QString> stored = records_.stored_status(order_id);
            // A missing order is reported through the verdict and not by an exception; nothing is
            // written.
            if (!stored) {
                verdict = StatusVerdict();
                verdict.rule = StatusVerdict::Rule::OrderMissing;
                verdict.to = normalize_status(new_status);
                return;
            }
            // Judged against the status just read from the records, so a caller's outdated view of
            // the order plays no part.
            verdict = can_transition(order_id, *stored, new_status, force);
            if (verdict.allowed()) {
                // The status and its history row are stored together or not at all.
                records_.record_status_change(order_id, verdict.from, verdict.to, reason);
            }
        });
    } catch (const std::exception& e) {
        kel::log::error(lcStatusEngine, QStringLiteral("Error transitioning status: ") +
                                            QString::fromUtf8(e.what()));
        // Rethrows the same exception with its type intact: the caller gets either a verdict or
        // the failure, never both.
        throw;
    }
    // Logged only after holding_order has returned, so a change that failed with an exception is
    // not announced as done. A refusal is not logged here; the caller learns of it from the
    // verdict.
    if (verdict.allowed()) {
        // Both statuses go into one arg call, so a percent sign in the first could not be taken
        // for a placeholder of the second.
        kel::log::info(lcStatusEngine, QStringLiteral("Order %1 status changed: %2 -> %3")
                                           .arg(order_id)
                                           .arg(verdict.from, verdict.to));
    }
    return verdict;
}
