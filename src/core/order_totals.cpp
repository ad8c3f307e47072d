/*
 * Adds up order lines by tax rate in exact decimals and writes decimals as grouped text. Each
 * line's discounted amount goes into the sum for its rate; only that sum is rounded, and tax,
 * gross and the order's net follow from the rounded figure. The gross to print comes from the
 * stored total or the line totals instead, and the gap between the two ways is kept as the
 * rounding amount.
 */
#include "core/order_totals.h"

#include <algorithm>
#include <map>

namespace kel {

Decimal line_net(const TotalsLine& line) {
    const Decimal subtotal = Decimal::from_double(line.quantity) * Decimal::from_double(line.price);
    return subtotal - subtotal * (Decimal::from_double(line.discount_percent) / Decimal(100));
}

OrderTotals compute_order_totals(const std::vector<TotalsLine>& lines,
                                 std::optional<double> stored_total) {
    // Keyed by the rate's value, so the loop below meets the rates from lowest to highest.
    std::map<Decimal, Decimal> exact_net_by_rate;
    Decimal lines_gross;
    for (const TotalsLine& line : lines) {
        exact_net_by_rate[Decimal::from_double(line.tax_percent)] += line_net(line);
        lines_gross += Decimal::from_double(line.total);
    }

    OrderTotals totals;
    for (const auto& [rate, exact_net] : exact_net_by_rate) {
        TaxRateTotals entry;
        entry.rate = rate;
        // Rounded once per rate: three lines of 0.333 make 0.999 and so 1.00, where rounding each
        // line first would give 0.99.
        entry.net = exact_net.quantize(2);
        entry.tax = (entry.net * rate / Decimal(100)).quantize(2);
        entry.gross = entry.net + entry.tax;
        totals.net += entry.net;
        totals.tax += entry.tax;
        totals.rates.push_back(entry);
    }
    totals.stored_total_known = stored_total.has_value();
    totals.gross =
        stored_total ? Decimal::from_double(*stored_total).quantize(2) : lines_gross.quantize(2);
    // Two lines of 0.33 net at 20 per cent are stored as 0.40 each, so the gross is 0.80; net 0.66
    // and tax 0.13 leave 0.01 here. It can be negative as well.
    totals.rounding = totals.gross - totals.net - totals.tax;
    return totals;
}

NumberStyle number_style_of(std::string_view language) {
    // Matches the bare code exactly; "de-DE" would get the default marks.
    if (language == "de" || language == "sr" || language == "es") {
        return {'.', ','};
    }
    return {',', '.'};
}

std::string number_text(const Decimal& value, int min_places, NumberStyle style) {
    std::string digits = mpz_class(abs(value.coefficient())).get_str();
    std::string whole;
    std::string decimals;
    if (value.exponent() >= 0) {
        whole = digits + std::string(static_cast<std::size_t>(value.exponent()), '0');
    } else {
        const auto places = static_cast<std::size_t>(-value.exponent());
        if (digits.size() <= places) {
            // Leaves at least one digit for the whole part: coefficient 5 with exponent -3 becomes
            // "0005", split into "0" and "005".
            digits.insert(0, places + 1 - digits.size(), '0');
        }
        whole = digits.substr(0, digits.size() - places);
        decimals = digits.substr(digits.size() - places);
    }
    // The max keeps a negative min_places from turning into a huge unsigned count.
    if (decimals.size() < static_cast<std::size_t>(std::max(min_places, 0))) {
        decimals.append(static_cast<std::size_t>(min_places) - decimals.size(), '0');
    }
    std::string text;
    if (value.sign() < 0) {
        text += '-';
    }
    for (std::size_t i = 0; i < whole.size(); ++i) {
        // A mark goes in wherever a multiple of three digits remains: in 1234567 before the 2 and
        // the 5.
        if (i > 0 && (whole.size() - i) % 3 == 0) {
            text += style.group;
        }
        text += whole[i];
    }
    if (!decimals.empty()) {
        text += style.decimal;
        text += decimals;
    }
    return text;
}

std::string amount_text(const Decimal& value, NumberStyle style) {
    // A value that rounds to zero has a zero coefficient, so no sign: never "-0.00".
    return number_text(value.quantize(2), 2, style);
}

}  // namespace kel
