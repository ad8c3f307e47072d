/*
 * Finds stored customers that share a company name, e-mail or phone with the given details, and
 * tells whether an order number is taken. The searching itself is left to a DuplicateLookups,
 * which must outlive the detector. Up to three passes fill one list, so their order decides which
 * match_type a customer gets.
 */
#include "core/duplicate_detector.h"

namespace {

bool non_empty(const std::optional<QString>& value) {
    return value.has_value() && !value->isEmpty();
}

bool listed(const QList<DuplicateCandidate>& list, long long customer_id) {
    for (const DuplicateCandidate& candidate : list) {
        if (candidate.customer_id == customer_id) {
            return true;
        }
    }
    return false;
}

// One pass: the customers `lookups` finds by `field`, those already in `list` skipped, each
// marked with `match_type`.
void collect(DuplicateLookups& lookups, DuplicateLookups::Field field, const QString& value,
             const std::optional<long long>& exclude_id, const QString& match_type,
             QList<DuplicateCandidate>& list) {
    for (DuplicateCandidate& candidate : lookups.customers_with(field, value, exclude_id)) {
        // A customer found by an earlier pass keeps its first mark: one matching by name and phone
        // appears once, as "company_name".
        if (listed(list, candidate.customer_id)) {
            continue;
        }
        candidate.match_type = match_type;
        list.append(std::move(candidate));
    }
}

}  // namespace

DuplicateDetector::DuplicateDetector(DuplicateLookups& lookups) : lookups_(lookups) {}

QList<DuplicateCandidate> DuplicateDetector::find_duplicate_customers(
    const QString& company_name, const std::optional<QString>& email,
    const std::optional<QString>& phone, std::optional<long long> exclude_id) {
    QList<DuplicateCandidate> duplicates;
    // The name pass runs unconditionally, even for an empty name, unlike the two below.
    collect(lookups_, DuplicateLookups::Field::CompanyName, company_name, exclude_id,
            QStringLiteral("company_name"), duplicates);
    // Without a value there is nothing to compare, so the pass is left out.
    if (non_empty(email)) {
        collect(lookups_, DuplicateLookups::Field::Email, *email, exclude_id,
                QStringLiteral("email"), duplicates);
    }
    if (non_empty(phone)) {
        collect(lookups_, DuplicateLookups::Field::Phone, *phone, exclude_id,
                QStringLiteral("phone"), duplicates);
    }
    return duplicates;
}

bool DuplicateDetector::check_order_number_exists(const QString& order_number,
                                                  std::optional<long long> exclude_id) {
    return lookups_.order_number_taken(order_number, exclude_id);
}
