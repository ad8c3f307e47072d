/*
 * Gathers the rows of one order into what its confirmation prints. The rows are moved into the
 * result first; payment terms and totals are then worked out from the moved data, with the seller
 * and the default terms read through the settings callback.
 */
#include "core/order_confirmation_data.h"

#include <utility>
#include <vector>

#include "core/payment_terms.h"
#include "platform/logging.h"

namespace {
Q_LOGGING_CATEGORY(lcConfirmationData, "documents.order_confirmation")
}  // namespace

OrderConfirmationData make_order_confirmation(
    OrderDocumentRows rows, const std::function<QString(const QString&)>& setting) {
    OrderConfirmationData data;
    data.order = std::move(rows.order);
    data.customer = rows.customer.value_or(Customer());
    data.items = std::move(rows.items);
    // The totals need just five figures of each line, so these are copied out and the item list
    // stays whole for printing.
    std::vector<kel::TotalsLine> lines;
    lines.reserve(static_cast<std::size_t>(data.items.size()));
    for (const OrderItem& item : data.items) {
        lines.push_back(
            {item.quantity, item.price, item.discount_percent, item.tax_percent, item.total});
    }
    data.business = BusinessDetails::from_settings(setting);
    data.payment_terms_days = kel::terms::applying(
        data.order.payment_terms_days, data.customer.payment_terms_days,
        kel::terms::from_setting(setting(QString::fromLatin1(kel::terms::kSettingKey))));
    // Without a known total the gross comes from the lines; data.order.total keeps its meaningless
    // value, so printing must take data.totals.gross.
    data.totals = kel::compute_order_totals(
        lines, rows.total_known ? std::optional<double>(data.order.total) : std::nullopt);
    if (!rows.total_known) {
        kel::log::warning(lcConfirmationData,
                          QStringLiteral("Order %1 has no stored total; its confirmation shows "
                                         "the sum of its lines, %2")
                              .arg(data.order.order_number,
                                   QString::fromStdString(data.totals.gross.to_string())));
    }
    return data;
}
