/*
 * Turns doubles into rounded values and display texts, and shortens long texts for list cells. The
 * fixed-decimal functions share one path: the double becomes correctly rounded text, which is then
 * read back, grouped or rid of a meaningless sign. Non-finite values are turned away before that
 * path.
 */
#include "platform/text_format.h"

#include <charconv>
#include <cmath>

namespace kel {

namespace {

// `v` with `places` decimals, correctly rounded from its exact binary value (exact ties to
// even). "-0.00" for a small negative value is left to the caller.
std::string fixed_text(double v, int places) {
    // The largest double has 309 digits before the point, so sign, point and the one or two
    // decimals used here fit as well.
    char buffer[400];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, places);
    return std::string(buffer, result.ptr);
}

// Drops the sign of a text that shows zero ("-0.00" -> "0.00").
void drop_sign_of_zero(std::string& text) {
    // "-0.00" has nothing but zeros and the point after its sign and loses it; "-0.05" keeps it.
    if (!text.empty() && text.front() == '-' &&
        text.find_first_not_of("0.", 1) == std::string::npos) {
        text.erase(0, 1);
    }
}

QString non_finite_text(double v) {
    // Tested first, as NaN < 0 is false and would come out as "inf".
    if (std::isnan(v)) {
        return QStringLiteral("nan");
    }
    return v < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
}

}  // namespace

double round2(double v) {
    if (!std::isfinite(v)) {
        return v;
    }
    // Rounding through text avoids the error that multiplying by 100 can add. 2.675 is stored
    // slightly below that value and gives 2.67, unlike the decimal rule for money.
    const std::string text = fixed_text(v, 2);
    double result = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), result);
    return result;
}

QString format_amount(double v) {
    if (!std::isfinite(v)) {
        return QString::fromUtf16(kOverflowMark);
    }
    std::string text = fixed_text(v, 2);
    drop_sign_of_zero(text);
    const std::size_t digits_begin = text.front() == '-' ? 1 : 0;
    const std::size_t point = text.find('.');
    std::string grouped;
    grouped.reserve(text.size() + text.size() / 3);
    grouped.append(text, 0, digits_begin);
    for (std::size_t i = digits_begin; i < point; ++i) {
        // A comma goes where a multiple of three digits remains before the point: "-90834.02" has
        // its point at 6, so i = 3 gets one. The first test prevents a leading comma in
        // "123456.00".
        if (i > digits_begin && (point - i) % 3 == 0) {
            grouped.push_back(',');
        }
        grouped.push_back(text[i]);
    }
    grouped.append(text, point, std::string::npos);
    return QString::fromLatin1(grouped.data(), static_cast<qsizetype>(grouped.size()));
}

bool amount_fits(double v) {
    return std::isfinite(v) && std::fabs(v) < 1e15;
}

QString format_one_decimal(double v) {
    if (!std::isfinite(v)) {
        return non_finite_text(v);
    }
    std::string text = fixed_text(v, 1);
    drop_sign_of_zero(text);
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

QString format_percent(double v) {
    return format_one_decimal(v) + QLatin1Char('%');
}

std::string shortest_text(double v) {
    // The shortest form of a double takes at most 24 characters, as it turns to an exponent where
    // that is shorter.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, result.ptr);
}

QString cut_text(QString text, qsizetype max_chars) {
    if (text.size() > max_chars) {
        text.truncate(max_chars);
        // The mark comes on top of the limit, so a cut text is max_chars + 1 long.
        text.append(QChar(0x2026));
    }
    return text;
}

QVariant cell_text(const QString& text, int role) {
    if (role == Qt::DisplayRole) {
        return cut_text(text, kCellChars);
    }
    if (role == Qt::ToolTipRole && text.size() > kCellChars) {
        return cut_text(text, kCellTooltipChars);
    }
    // An invalid QVariant tells the view that there is nothing for this role.
    return {};
}

}  // namespace kel
