#pragma once

#include <QList>
#include <QString>
#include <optional>

// A stored customer that looks like the same firm as one about to be saved. `email` and
// `phone` are null texts when stored as NULL. `match_type` names the first field that matched:
// "company_name", "email" or "phone".
struct DuplicateCandidate {
    long long customer_id = 0;
    QString company_name;
    QString email;
    QString phone;
    QString match_type;
};

// The look-ups the detector makes in the book; the book's customer store answers them
// (kel::storage::CustomerStore). Matching is exact, case-sensitive text equality.
class DuplicateLookups {
  public:
    enum class Field { CompanyName, Email, Phone };

    virtual ~DuplicateLookups() = default;

    // Stored customers whose `field` holds exactly `value`, in ascending id; an empty stored
    // e-mail or phone never matches. `exclude_id` is left out unless it is absent or 0. The
    // candidates' `match_type` is left empty.
    virtual QList<DuplicateCandidate> customers_with(Field field, const QString& value,
                                                     std::optional<long long> exclude_id) = 0;
    // True when an order other than `exclude_id` (absent or 0: none) carries exactly this
    // number.
    virtual bool order_number_taken(const QString& order_number,
                                    std::optional<long long> exclude_id) = 0;
};

// Finds likely duplicate customers and taken order numbers. Nothing is trimmed or folded here.
class DuplicateDetector {
  public:
    explicit DuplicateDetector(DuplicateLookups& lookups);

    // Customers sharing the company name, then those found only by e-mail, then only by
    // phone, each group in ascending id, every customer once. An empty e-mail or phone matches
    // nothing; `exclude_id` (the customer being edited) is left out unless it is absent or 0.
    QList<DuplicateCandidate> find_duplicate_customers(
        const QString& company_name, const std::optional<QString>& email = std::nullopt,
        const std::optional<QString>& phone = std::nullopt,
        std::optional<long long> exclude_id = std::nullopt);

    // True when an order other than `exclude_id` carries exactly this number.
    bool check_order_number_exists(const QString& order_number,
                                   std::optional<long long> exclude_id = std::nullopt);

  private:
    DuplicateLookups& lookups_;
};
