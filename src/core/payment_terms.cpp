#include "core/payment_terms.h"

namespace kel::terms {

FieldValue parse_field(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return {};
    }
    // Digits only: no sign, no decimals, no group separators. Four digits are already past the
    // limit, so a longer run is refused before it is read as a number.
    if (trimmed.size() > 4) {
        return {false, std::nullopt};
    }
    for (const QChar c : trimmed) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return {false, std::nullopt};
        }
    }
    const int days = trimmed.toInt();
    if (days > kMaxDays) {
        return {false, std::nullopt};
    }
    return {true, days};
}

QString field_text(const std::optional<int>& days) {
    return days ? QString::number(*days) : QString();
}

bool usable(const std::optional<long long>& days) {
    return days && *days >= 0 && *days <= kMaxDays;
}

std::optional<int> from_setting(const QString& stored) {
    const FieldValue value = parse_field(stored);
    return value.valid ? value.days : std::nullopt;
}

std::optional<int> applying(const std::optional<int>& order, const std::optional<int>& customer,
                            const std::optional<int>& business) {
    for (const std::optional<int>& days : {order, customer, business}) {
        if (days && usable(*days)) {
            return days;
        }
    }
    return std::nullopt;
}

}  // namespace kel::terms
