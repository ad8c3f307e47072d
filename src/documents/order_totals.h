#pragma once

#include <string>
#include <vector>

#include "platform/decimal.h"

// The totals block of an order confirmation: net, tax per tax rate, and gross, in exact
// decimals.
//
// How the figures fit together. Each stored line total is the line's gross, brought to cents
// on its own; the order's stored total is the sum of those. The confirmation keeps both as
// they stand, so the gross it prints is the stored order total to the cent and every line
// shows the amount the book holds. Per tax rate, the net is the exact sum of the lines'
// amounts after discount, brought to cents once; the tax of the rate is what is left of the
// rate's gross after its net. The rounding of each line to cents therefore lands in the tax
// of its rate (at most half a cent per line), never in the net and never in the gross.
// Should the stored order total differ from the sum of its lines (a total summed in binary
// floating point beyond its last cent), the difference is shown as its own rounding amount,
// so that net + tax + rounding is the gross in every case; for every order whose total
// agrees with its lines the rounding is zero and net + tax = gross.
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
    Decimal rounding;  // stored order total less the sum of the line totals
    Decimal gross;     // the stored order total
};

// A line's amount after discount, exact (28 significant digits), before any rounding.
Decimal line_net(const TotalsLine& line);

OrderTotals compute_order_totals(const std::vector<TotalsLine>& lines, double stored_total);

// Two decimals (ties to even) with commas between groups of three digits, as the program
// shows amounts: "1,234,567.89", "-0.05", "0.00" (never "-0.00").
std::string amount_text(const Decimal& value);

}  // namespace kel
