#pragma once

#include <optional>

// The money and fulfilment computations shared by the order line record and the data store.
namespace kel {

// The line total: subtotal = quantity x price; less subtotal x (discount / 100); plus tax of
// (after discount) x (tax / 100). Each input is taken through its shortest decimal text, every
// step carries 28 significant digits (ties to even), and the result is brought to two decimals,
// an exact tie going to the even neighbour: 3 x 19.99, 10 %, 20 % -> 64.77; 3 x 0.335 -> 1.00.
double line_total(double quantity, double price, double discount_percent, double tax_percent);

// An order total from the database's sum of its line totals: 0.0 for no lines (null) or a zero
// sum, otherwise the sum through its shortest decimal text to two decimals with ties to even
// (0.1 + 0.2 -> 0.30, 2.675 -> 2.68).
double order_total_from_sum(std::optional<double> sum);

// Delivered over ordered quantity in percent, in doubles (division first), brought to two
// decimals by the double rule (round2); 0.0 when nothing is ordered. Not bounded above.
double fulfillment_percent(double ordered, double delivered);

}  // namespace kel
