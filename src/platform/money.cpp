/*
 * Computes line and order totals in decimal arithmetic and fulfilment in doubles, taking and
 * returning doubles throughout.
 */
#include "platform/money.h"

#include "platform/decimal.h"
#include "platform/text_format.h"

namespace kel {

double line_total(double quantity, double price, double discount_percent, double tax_percent) {
    const Decimal hundred(100);
    const Decimal subtotal = Decimal::from_double(quantity) * Decimal::from_double(price);
    const Decimal discount_amount = subtotal * (Decimal::from_double(discount_percent) / hundred);
    const Decimal after_discount = subtotal - discount_amount;
    const Decimal tax_amount = after_discount * (Decimal::from_double(tax_percent) / hundred);
    const Decimal total = after_discount + tax_amount;
    // Only the end result is rounded to cents: 59.97 - 5.997 = 53.973, plus 10.7946 gives 64.7676,
    // so 64.77. Rounding each step to cents would give 64.76.
    return total.quantize(2).to_double();
}

double order_total_from_sum(std::optional<double> sum) {
    if (!sum || *sum == 0.0) {
        return 0.0;
    }
    return Decimal::from_double(*sum).quantize(2).to_double();
}

double fulfillment_percent(double ordered, double delivered) {
    // Negated so that a NaN quantity gives 0.0 too, like zero or a negative one.
    if (!(ordered > 0.0)) {
        return 0.0;
    }
    return round2(delivered / ordered * 100.0);
}

}  // namespace kel
