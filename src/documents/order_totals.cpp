/*
 * Sums an order's lines per tax rate in exact decimals, takes the stored order total as the gross,
 * and formats amounts for print. Cents are rounded only after summing, and tax is found by
 * subtraction, not from the rate.
 */
#include "documents/order_totals.h"

#include <map>

namespace kel {

Decimal line_net(const TotalsLine& line) {
    const Decimal subtotal = Decimal::from_double(line.quantity) * Decimal::from_double(line.price);
    return subtotal - subtotal * (Decimal::from_double(line.discount_percent) / Decimal(100));
}

OrderTotals compute_order_totals(const std::vector<TotalsLine>& lines, double stored_total) {
    struct Sums {
        Decimal exact_net;
        Decimal gross;
    };
    std::map<Decimal, Sums> by_rate;
    Decimal lines_gross;
    for (const TotalsLine& line : lines) {
        Sums& sums = by_rate[Decimal::from_double(line.tax_percent)];
        sums.exact_net += line_net(line);
        const Decimal gross = Decimal::from_double(line.total);
        sums.gross += gross;
        lines_gross += gross;
    }

    OrderTotals totals;
    // At 20 %, 3 pieces at 9.99 less 10 % make an exact net of 26.973; with a stored line total of
    // 32.37 the entry gets net 26.97, gross 32.37 and tax 5.40.
    for (const auto& [rate, sums] : by_rate) {
        TaxRateTotals entry;
        entry.rate = rate;
        entry.net = sums.exact_net.quantize(2);
        entry.gross = sums.gross.quantize(2);
        entry.tax = entry.gross - entry.net;
        totals.net += entry.net;
        totals.tax += entry.tax;
        totals.rates.push_back(entry);
    }
    totals.gross = Decimal::from_double(stored_total).quantize(2);
    totals.rounding = totals.gross - lines_gross.quantize(2);
    return totals;
}

std::string amount_text(const Decimal& value) {
    const Decimal cents = value.quantize(2);
    mpz_class coefficient = abs(cents.coefficient());
    for (long exponent = cents.exponent(); exponent > -2; --exponent) {
        coefficient *= 10;
    }
    std::string digits = coefficient.get_str();
    // Three digits at least leave one before the point: 5 cents becomes 005 and prints as 0.05.
    if (digits.size() < 3) {
        digits.insert(0, 3 - digits.size(), '0');
    }
    const std::string whole = digits.substr(0, digits.size() - 2);
    std::string text;
    for (std::size_t i = 0; i < whole.size(); ++i) {
        if (i > 0 && (whole.size() - i) % 3 == 0) {
            text += ',';
        }
        text += whole[i];
    }
    text += '.' + digits.substr(digits.size() - 2);
    // The sign is read after rounding, so -0.001 prints as 0.00.
    return cents.sign() < 0 ? '-' + text : text;
}

}  // namespace kel
