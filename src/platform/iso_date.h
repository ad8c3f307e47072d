#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <optional>

// Reading of ISO 8601 dates and date-times as the database holds them. Accepted forms:
// "2025-03-07", "2025-03-07 13:05:09", "2025-03-07T13:05:09", minutes-only times
// ("2025-03-07 13:05") and fractional seconds ("2025-03-07 13:05:09.123456", kept to the
// millisecond). Time-zone suffixes and the basic form without hyphens are not accepted.
namespace kel {

// A date, or a date-time reduced to its date; std::nullopt when the text does not parse.
std::optional<QDate> parse_iso_date(const QString& text);

// A date-time, or a date alone at midnight; std::nullopt when the text does not parse. The
// wall-clock value is kept as the text gives it in a Qt::UTC date-time (the timestamps the
// database makes are UTC), so no local daylight-saving gap can alter it.
std::optional<QDateTime> parse_iso_datetime(const QString& text);

}  // namespace kel
