#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/decimal.h"

// The totals block of an order confirmation: net, tax per tax rate, and gross, in exact
// decimals.
//
// How the figures fit together. Per tax rate, the net is the exact sum of the lines' amounts
// after discount, brought to cents once (ties to even), and the tax is that printed net times
// the rate, brought to cents the same way: "19 % on 5,695.39" is 1,082.12, the figure a
// customer checks with a calculator. The gross printed is the order's stored total to the
// cent. Each stored line total is the line's gross brought to cents on its own, so their sum
// (the stored total) may differ from net + tax by the lines' own rounding, half a cent per
// line at most; that difference is shown as its own rounding amount, so that
// net + tax + rounding is the gross in every case. An order whose total is not stored (null)
// takes the sum of its line totals as its gross, the figure the book itself would store.
namespace kel {

// The figures of one order line that the totals need, as stored.
struct TotalsLine {
    double quantity = 0.0;
    double price = 0.0;
    double discount_percent = 0.0;
    double tax_percent = 0.0;
    double total = 0.0;  // the stored line total (gross of the line)
};

struct TaxRateTotals {
    Decimal rate;  // per cent, as stored: 20 for 20 %
    Decimal net;
    Decimal tax;
    Decimal gross;
};

struct OrderTotals {
    std::vector<TaxRateTotals> rates;  // one entry per tax rate, lowest rate first
    Decimal net;
    Decimal tax;
    Decimal rounding;                // the gross less net and tax
    Decimal gross;                   // the stored order total, or the sum of the line totals
    bool stored_total_known = true;  // false: the gross is the sum of the line totals
};

// A line's amount after discount, exact (28 significant digits), before any rounding.
Decimal line_net(const TotalsLine& line);

// `stored_total` is the order's total as stored; nothing when it is not known (null).
OrderTotals compute_order_totals(const std::vector<TotalsLine>& lines,
                                 std::optional<double> stored_total);

// The marks that separate groups of three digits and the decimals.
struct NumberStyle {
    char group = ',';
    char decimal = '.';
};
// How numbers are written in a language: "1.311,45" in German, Serbian and Spanish,
// "1,311.45" in English and Chinese (and any other).
NumberStyle number_style_of(std::string_view language);

// Two decimals (ties to even) with groups of three digits, as the program shows amounts:
// "1,234,567.89", "-0.05", "0.00" (never "-0.00"); in German style "1.234.567,89".
std::string amount_text(const Decimal& value, NumberStyle style = {});

// `value` exactly, with every decimal it has and at least `min_places`, its whole part in
// groups of three: "0.105", "1,200" (min_places 0), "19.99", "3" ; "0,105" in German style.
std::string number_text(const Decimal& value, int min_places, NumberStyle style = {});

}  // namespace kel
