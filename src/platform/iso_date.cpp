/*
 * Both public readers go through one pattern match that splits the text into a date and an
 * optional time, then keep the part they need. A text of the right shape that names an impossible
 * day or time is refused like one of the wrong shape, so even the date-only reader rejects a date
 * followed by hour 25.
 */
#include "platform/iso_date.h"

#include <QRegularExpression>

namespace kel {

namespace {

struct Parts {
    QDate date;
    std::optional<QTime> time;
};

std::optional<Parts> parse_parts(const QString& text) {
    // \z, not $: "$" also matches before a final line break, which would accept
    // "2025-03-07\n" as a date.
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})"
                       "(?:[T ](\\d{2}):(\\d{2})(?::(\\d{2})(?:[.,](\\d+))?)?)?\\z"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    Parts parts;
    parts.date =
        QDate(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    // The pattern checks digits only; 2025-02-30 gets this far and is stopped here.
    if (!parts.date.isValid()) {
        return std::nullopt;
    }
    // Hour and minute match together, while seconds and fraction may be absent and count as 0. A
    // fraction ".5" is padded to "500" and ".123456" cut to "123", so further digits are dropped,
    // not rounded.
    if (match.hasCaptured(4)) {
        // Fractional seconds are kept to the millisecond.
        const int ms = match.hasCaptured(7)
                           ? match.captured(7).left(3).leftJustified(3, QLatin1Char('0')).toInt()
                           : 0;
        const QTime time(match.captured(4).toInt(), match.captured(5).toInt(),
                         match.hasCaptured(6) ? match.captured(6).toInt() : 0, ms);
        if (!time.isValid()) {
            return std::nullopt;
        }
        parts.time = time;
    }
    return parts;
}

}  // namespace

std::optional<QDate> parse_iso_date(const QString& text) {
    const auto parts = parse_parts(text);
    if (!parts) {
        return std::nullopt;
    }
    return parts->date;
}

std::optional<QDateTime> parse_iso_datetime(const QString& text) {
    const auto parts = parse_parts(text);
    if (!parts) {
        return std::nullopt;
    }
    return QDateTime(parts->date, parts->time.value_or(QTime(0, 0)), Qt::UTC);
}

}  // namespace kel
