/*
 * Fills a book with random customers and then orders, tallying the orders on the way. generate_all
 * runs both stages: the ids returned by the first are the pool from which the second draws its
 * customers, and the table counts are read last. Writes go through the book's sink, where an order
 * is begun, given its lines and then finished, or abandoned when an exception reaches the order
 * loop. A customer or order that fails to store is logged and the run goes on; cancellation is
 * checked between rows. The progress counters are members that generate_all resets before the
 * first stage.
 */
#include "core/demo_data_generator.h"

#include <QDate>
#include <QStringList>

#include <exception>
#include <random>
#include <stdexcept>
#include <vector>

#include "core/order_item.h"
#include "core/order_rules.h"
#include "platform/job_control.h"
#include "platform/logging.h"
#include "platform/random.h"
#include "platform/text_format.h"
#include "storage/book.h"
#include "storage/demo_data_sink.h"

namespace {
Q_LOGGING_CATEGORY(lcDemoData, "utils.demo_data_generator")

const QStringList kCompanyNames = {
    QStringLiteral("Tech Solutions"),    QStringLiteral("Global Trade"),
    QStringLiteral("Industrial Supply"), QStringLiteral("Modern Retail"),
    QStringLiteral("Digital Services"),  QStringLiteral("Premium Goods"),
    QStringLiteral("Quality Products"),  QStringLiteral("Smart Systems"),
    QStringLiteral("Advanced Tech"),     QStringLiteral("Elite Trading"),
    QStringLiteral("Prime Suppliers"),   QStringLiteral("Master Commerce"),
    QStringLiteral("Pro Services"),      QStringLiteral("Expert Solutions"),
    QStringLiteral("Top Distributors"),  QStringLiteral("Best Partners"),
    QStringLiteral("First Class"),       QStringLiteral("Premium Brands"),
    QStringLiteral("Super Markets"),     QStringLiteral("Ultra Services"),
    QStringLiteral("Mega Corp"),         QStringLiteral("Power Trade"),
    QStringLiteral("Star Commerce"),     QStringLiteral("Gold Suppliers"),
    QStringLiteral("Silver Partners"),   QStringLiteral("Bronze Trading"),
    QStringLiteral("Diamond Services"),  QStringLiteral("Platinum Goods"),
    QStringLiteral("Apex Solutions"),    QStringLiteral("Peak Trading"),
    QStringLiteral("Summit Supply"),     QStringLiteral("Crest Commerce"),
    QStringLiteral("Pinnacle Partners"), QStringLiteral("Zenith Trade"),
    QStringLiteral("Acme Corp"),         QStringLiteral("Alpha Services"),
    QStringLiteral("Beta Trading"),      QStringLiteral("Gamma Supply"),
    QStringLiteral("Delta Commerce"),    QStringLiteral("Omega Partners"),
};

const QStringList kContactNames = {
    QStringLiteral("John Smith"),         QStringLiteral("Emma Johnson"),
    QStringLiteral("Michael Brown"),      QStringLiteral("Olivia Davis"),
    QStringLiteral("James Wilson"),       QStringLiteral("Sophia Miller"),
    QStringLiteral("William Moore"),      QStringLiteral("Isabella Taylor"),
    QStringLiteral("Benjamin Anderson"),  QStringLiteral("Mia Thomas"),
    QStringLiteral("Lucas Jackson"),      QStringLiteral("Charlotte White"),
    QStringLiteral("Henry Harris"),       QStringLiteral("Amelia Martin"),
    QStringLiteral("Alexander Thompson"), QStringLiteral("Harper Garcia"),
    QStringLiteral("Daniel Martinez"),    QStringLiteral("Evelyn Robinson"),
    QStringLiteral("Matthew Clark"),      QStringLiteral("Abigail Lewis"),
    QStringLiteral("David Walker"),       QStringLiteral("Emily Hall"),
    QStringLiteral("Joseph Allen"),       QStringLiteral("Elizabeth Young"),
    QStringLiteral("Samuel King"),        QStringLiteral("Grace Wright"),
    QStringLiteral("Andrew Scott"),       QStringLiteral("Chloe Green"),
};

const QStringList kItemNames = {
    QStringLiteral("Product A"),
    QStringLiteral("Product B"),
    QStringLiteral("Service Package"),
    QStringLiteral("Premium Item"),
    QStringLiteral("Standard Package"),
    QStringLiteral("Deluxe Edition"),
    QStringLiteral("Basic Model"),
    QStringLiteral("Pro Version"),
    QStringLiteral("Enterprise Solution"),
    QStringLiteral("Starter Kit"),
    QStringLiteral("Advanced Module"),
    QStringLiteral("Core Package"),
    QStringLiteral("Extended Warranty"),
    QStringLiteral("Support Plan"),
    QStringLiteral("Training Course"),
    QStringLiteral("Consultation"),
    QStringLiteral("Installation Service"),
    QStringLiteral("Maintenance Plan"),
    QStringLiteral("Upgrade Package"),
    QStringLiteral("Add-on Module"),
    QStringLiteral("Component X"),
    QStringLiteral("Component Y"),
    QStringLiteral("Accessory Pack"),
    QStringLiteral("Tool Set"),
    QStringLiteral("Software License"),
    QStringLiteral("Hardware Unit"),
    QStringLiteral("Spare Parts"),
    QStringLiteral("Replacement Kit"),
    QStringLiteral("Bulk Order"),
    QStringLiteral("Custom Solution"),
    QStringLiteral("Special Edition"),
    QStringLiteral("Limited Offer"),
};

const QStringList kUnits = {
    QStringLiteral("kom"), QStringLiteral("kg"),  QStringLiteral("m"),   QStringLiteral("m²"),
    QStringLiteral("m³"),  QStringLiteral("l"),   QStringLiteral("pak"), QStringLiteral("set"),
    QStringLiteral("par"), QStringLiteral("sat"),
};

const QStringList kCurrencies = {QStringLiteral("RSD"), QStringLiteral("EUR"),
                                 QStringLiteral("USD"), QStringLiteral("GBP"),
                                 QStringLiteral("CHF")};

const QStringList kLegalForms = {QStringLiteral("Ltd"), QStringLiteral("Inc"),
                                 QStringLiteral("GmbH"), QStringLiteral("DOO"),
                                 QStringLiteral("LLC")};

const QStringList kTags = {QStringLiteral("VIP"), QStringLiteral("Regular"),
                           QStringLiteral("Premium"), QStringLiteral("Standard")};

// Every generated customer's e-mail address is at this one demonstration domain.
const QString kEmailDomain = QStringLiteral("@example.com");

// Serves both as a pool to draw from and as the test for what generate_orders counts as open.
const QStringList kAnyOpenStatus = {QStringLiteral("DRAFT"), QStringLiteral("OPEN"),
                                    QStringLiteral("CONFIRMED"), QStringLiteral("IN_PROGRESS"),
                                    QStringLiteral("READY")};
// The open states without DRAFT. generate_orders also uses this list to decide which orders may
// get an ETA earlier than their creation date.
const QStringList kWorkingStatus = {QStringLiteral("OPEN"), QStringLiteral("CONFIRMED"),
                                    QStringLiteral("IN_PROGRESS"), QStringLiteral("READY")};

// Orders in these states have had goods go out: all of them when delivered, part of them
// while in progress or ready.
bool has_deliveries(const QString& status) {
    // Keep these states in step with make_order_item, which gives a delivered quantity to lines of
    // the same three.
    return status == QStringLiteral("DELIVERED") || status == QStringLiteral("IN_PROGRESS") ||
           status == QStringLiteral("READY");
}

const std::vector<double> kProbabilities = {50, 60, 70, 80, 90, 95, 100};
const std::vector<double> kDiscounts = {5.0, 10.0, 15.0, 20.0};
const std::vector<double> kTaxes = {0.0, 10.0, 20.0};

// Uniform draws from the process-wide source.
double random_unit() {
    // Draws from 0 up to but not including 1, so a test such as random_unit() < 0.3 holds in about
    // 30% of the draws.
    return std::uniform_real_distribution<double>(0.0, 1.0)(kel::random_engine());
}

// Both ends can be drawn, and lo must not be greater than hi: the standard distribution has no
// defined result for such a range.
long long random_int(long long lo, long long hi) {
    return std::uniform_int_distribution<long long>(lo, hi)(kel::random_engine());
}

// Scales one unit draw onto the range: between 6 and 15, a draw of 0.5 gives 6 + 9 * 0.5 = 10.5.
double random_between(double lo, double hi) {
    return lo + (hi - lo) * random_unit();
}

// Picks one element, each with the same chance. The result refers into the list instead of copying
// the element, so a caller that keeps the reference must keep the list too.
template <typename List>
auto pick(const List& list) -> decltype(list[0]) {
    // An empty list would ask random_int for the range 0 to -1, which is not a valid one.
    if (list.empty()) {
        throw std::runtime_error("Cannot choose from an empty sequence");
    }
    return list[static_cast<qsizetype>(random_int(0, static_cast<long long>(list.size()) - 1))];
}

QString error_text(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

}  // namespace

// The sink is kept as a reference and the control as a plain pointer, so both must outlive the
// generator.
DemoDataGenerator::DemoDataGenerator(kel::storage::Book& book, kel::JobControl* control)
    : sink_(book.demo_data()), control_(control) {}

// Called once per row tried, whether it was stored or not. The total it reports against is set in
// generate_all alone.
void DemoDataGenerator::step_done() {
    ++steps_done_;
    kel::report_progress(control_, steps_done_, steps_total_);
}

QList<long long> DemoDataGenerator::generate_customers(int count) {
    kel::log::info(lcDemoData, QStringLiteral("Generating %1 customers...").arg(count));
    QList<long long> ids;
    // Starts again with each call, so that generate_all can subtract the stored ids from the tries
    // of this call.
    customers_tried_ = 0;
    for (int i = 0; i < count && !kel::is_cancelled(control_); ++i) {
        // Counted before the attempt, so failures are included and rows never reached after a
        // cancel are not. With 50 asked for, a cancel after 20 and one failure, 20 tries less 19
        // ids gives 1 failed customer.
        ++customers_tried_;
        QString company = pick(kCompanyNames);
        // The first customer keeps the bare name; about 30% of the later ones get a legal form
        // after it.
        if (i > 0 && random_unit() < 0.3) {
            company += QLatin1Char(' ') + pick(kLegalForms);
        }
        const QString contact = pick(kContactNames);
        const QString phone = QStringLiteral("+381 %1 %2 %3")
                                  .arg(random_int(10, 99))
                                  .arg(random_int(100, 999))
                                  .arg(random_int(1000, 9999));
        // Derived from the full name, so "Tech Solutions Ltd" gives "tech.solutions.ltd" before
        // the domain. Customers that drew the same name and legal form share an address.
        const QString email =
            company.toLower().replace(QLatin1Char(' '), QLatin1Char('.')) + kEmailDomain;
        const QString address =
            QStringLiteral("Street %1, City %2").arg(random_int(1, 200)).arg(random_int(1, 50));
        const QString tags = random_unit() < 0.3 ? pick(kTags) : QString();
        const QString notes = random_unit() < 0.2
                                  ? QStringLiteral("Customer since %1").arg(random_int(2020, 2024))
                                  : QString();
        Customer customer;
        customer.company_name = company;
        customer.contact_person = contact;
        customer.phone = phone;
        customer.email = email;
        customer.address = address;
        customer.tags = tags;
        customer.notes = notes;
        // Only the storing is guarded: a failure leaves the id out of the list, and with it out of
        // the pool for orders, and the loop goes on.
        try {
            // Counted only once stored: a commit that fails (a full disk) loses the row.
            ids.append(sink_.add_customer(customer));
        } catch (const std::exception& e) {
            kel::log::error(
                lcDemoData,
                QStringLiteral("Error creating customer %1: %2").arg(i).arg(error_text(e)));
        }
        // Outside the try block, so a failed customer moves the progress on too.
        step_done();
    }
    kel::log::info(lcDemoData, QStringLiteral("Generated %1 customers").arg(ids.size()));
    return ids;
}

OrderStats DemoDataGenerator::generate_orders(const QList<long long>& customer_ids, int count) {
    kel::log::info(lcDemoData, QStringLiteral("Generating %1 orders...").arg(count));
    OrderStats stats;
    const QDate today = QDate::currentDate();
    // With the draw of 0 to 180 days below, creation dates run from 180 days ago up to and
    // including today.
    const QDate window_start = today.addDays(-180);
    // The first day of the current month, from which delivered orders add to delivered_value.
    const QDate month_start(today.year(), today.month(), 1);

    for (int i = 0; i < count && !kel::is_cancelled(control_); ++i) {
        const QDate created = window_start.addDays(random_int(0, 180));

        // One draw decides the group: 30% any open state, 35% delivered, 25% a working state and
        // 10% cancelled. A draw of 0.7 is past 0.65 but below 0.9, so it gives a working state.
        // DRAFT comes from the first group alone, one of five states, which makes it about 6% of
        // the orders.
        const double r = random_unit();
        QString status;
        if (r < 0.3) {
            status = pick(kAnyOpenStatus);
        } else if (r < 0.3 + 0.35) {
            status = QStringLiteral("DELIVERED");
        } else if (r < 0.3 + 0.35 + 0.25) {
            status = pick(kWorkingStatus);
        } else {
            status = QStringLiteral("CANCELLED");
        }

        QDate eta;
        if (status == QStringLiteral("CANCELLED")) {
            eta = created.addDays(random_int(1, 30));
        } else if (kWorkingStatus.contains(status)) {
            // Four in ten working orders get an ETA 1 to 30 days before their creation. As no
            // order is created after today, such a date is already past, which gives the overdue
            // figures something to count.
            eta = random_unit() < 0.4 ? created.addDays(random_int(-30, -1))
                                      : created.addDays(random_int(1, 60));
        } else {
            // Reached by DRAFT and DELIVERED orders, whose ETA is 1 to 30 days after creation.
            eta = created.addDays(random_int(1, 30));
        }

        // Throws when customer_ids is empty. This stands outside the try block below, so the
        // exception leaves the whole call instead of counting as one failed order.
        const long long customer_id = pick(customer_ids);
        const QString currency = pick(kCurrencies);
        const double probability = pick(kProbabilities);

        QString order_number;
        try {
            // A failed reservation does not cost the order: it gets a number made of its creation
            // year and six random digits.
            order_number = sink_.reserve_order_number();
        } catch (const std::exception&) {
            order_number =
                QStringLiteral("SO-%1-%2").arg(created.year()).arg(random_int(100000, 999999));
        }
        const QString notes =
            random_unit() < 0.2 ? QStringLiteral("Test order #%1").arg(i + 1) : QString();

        Order order;
        order.order_number = order_number;
        order.created_date = created;
        order.customer_id = customer_id;
        order.currency = currency;
        order.status = status;
        order.eta_date = eta;
        order.probability = probability;
        order.notes = notes;
        try {
            // Has to come first, since the lines need the order's id. From here until finish_order
            // or abandon_order the order is unfinished in the sink.
            const long long order_id = sink_.begin_order(order);

            // Between 1 and 25 lines, each count equally likely; then about one order in twenty is
            // emptied, so that orders without lines occur as well.
            long long line_count = random_int(1, 25);
            if (random_unit() < 0.05) {
                line_count = 0;
            }
            for (long long line = 0; line < line_count; ++line) {
                // The returned line total is not used here; the order's total comes from
                // finish_order.
                generate_order_item(order_id, currency, status);
            }
            // Every order with deliveries shows how much of it has gone out: all of a
            // delivered one, part of one in progress or ready. The order, its lines, total
            // and fulfilment in one commit; counted once stored.
            const double order_total =
                sink_.finish_order(order_id, line_count > 0, has_deliveries(status));

            // Reached only after finish_order has returned, so an order that throws before then
            // adds nothing to these figures.
            stats.total += 1;
            // An order lands in one of these branches, by its status. The overdue test further
            // down is separate, so the same order can be counted there as well, and the values
            // must not be added up as if they were distinct.
            if (kAnyOpenStatus.contains(status)) {
                stats.open += 1;
                stats.open_value += order_total;
            } else if (status == QStringLiteral("DELIVERED")) {
                stats.delivered += 1;
                // The count takes in every delivered order, the value only those created this
                // month. On the 15th, one created on the 2nd adds its total, while one created 20
                // days ago is merely counted.
                if (created >= month_start) {
                    stats.delivered_value += order_total;
                }
            } else if (status == QStringLiteral("CANCELLED")) {
                stats.cancelled += 1;
            }
            if (kel::rules::is_overdue(eta, status, today)) {
                stats.overdue += 1;
                stats.overdue_value += order_total;
            }
        } catch (const std::exception& e) {
            // Nothing of a failed order stays.
            sink_.abandon_order();
            stats.failed += 1;
            kel::log::error(
                lcDemoData,
                QStringLiteral("Error creating order %1: %2").arg(i).arg(error_text(e)));
        }
        // Runs after a failure too, so the steps reach the total unless the run is cancelled.
        step_done();
    }
    kel::log::info(lcDemoData, QStringLiteral("Generated %1 orders").arg(stats.total));
    if (stats.failed > 0) {
        kel::log::warning(lcDemoData,
                          QStringLiteral("%1 orders could not be stored").arg(stats.failed));
    }
    return stats;
}

double DemoDataGenerator::generate_order_item(long long order_id, const QString& currency,
                                              const QString& order_status) {
    const OrderItem item = make_order_item(order_id, currency, order_status);
    try {
        sink_.add_line(item);
    } catch (const std::exception& e) {
        kel::log::error(lcDemoData, QStringLiteral("Error creating order item: ") + error_text(e));
    }
    return item.total;
}

// Only builds the line and writes nothing. The draws depend on the order: its currency sets the
// price range and its status the delivered quantity.
OrderItem DemoDataGenerator::make_order_item(long long order_id, const QString& currency,
                                             const QString& order_status) {
    OrderItem item;
    item.order_id = order_id;
    item.item_name = pick(kItemNames);
    item.unit = pick(kUnits);

    // Small quantities dominate: 70% lie from 1 to 5, 25% from 6 to 15 and 5% from 16 to 20.
    const double q = random_unit();
    if (q < 0.7) {
        item.quantity = random_between(1.0, 5.0);
    } else if (q < 0.95) {
        item.quantity = random_between(6.0, 15.0);
    } else {
        item.quantity = random_between(16.0, 20.0);
    }
    // Rounded before the total is calculated, so the total agrees with the quantity the line
    // carries.
    item.quantity = kel::round2(item.quantity);

    // The range for EUR and USD; the branches below replace one or both ends for the other
    // currencies.
    double lo = 5.0;
    double hi = 200.0;
    if (currency == QStringLiteral("RSD")) {
        lo = 500.0;
        hi = 5000.0;
    } else if (currency == QStringLiteral("GBP")) {
        hi = 180.0;
    } else if (currency == QStringLiteral("CHF")) {
        hi = 220.0;
    }
    // Prices lean to the cheap end: 70% fall in the lowest quarter of the range, 25% in the middle
    // half and 5% in the top quarter. For EUR the span is 195, so the bands meet at 5 + 48.75 =
    // 53.75 and 5 + 146.25 = 151.25; for RSD they meet at 1625 and 3875.
    const double span = hi - lo;
    const double p = random_unit();
    if (p < 0.7) {
        item.price = random_between(lo, lo + 0.25 * span);
    } else if (p < 0.95) {
        item.price = random_between(lo + 0.25 * span, lo + 0.75 * span);
    } else {
        item.price = random_between(lo + 0.75 * span, hi);
    }
    item.price = kel::round2(item.price);

    item.discount_percent = random_unit() < 0.3 ? pick(kDiscounts) : 0.0;
    item.tax_percent = pick(kTaxes);
    // Works from the item's own fields, so quantity, price, discount and tax must all be set by
    // now.
    item.total = item.calculate_total();

    if (order_status == QStringLiteral("DELIVERED")) {
        item.delivered_qty = item.quantity;
    } else if (order_status == QStringLiteral("IN_PROGRESS") ||
               order_status == QStringLiteral("READY")) {
        // Between 50% and 95% has gone out: of a quantity of 10, from 5 to 9.5. The upper bound
        // below 1 is what makes the delivery a partial one.
        item.delivered_qty = kel::round2(item.quantity * random_between(0.5, 0.95));
    } else {
        item.delivered_qty = 0.0;
    }

    return item;
}

// Exceptions from either stage or from the final counts end up in the result's error text instead
// of reaching the caller.
GenerateResult DemoDataGenerator::generate_all(int customers_count, int orders_count) {
    kel::log::info(lcDemoData, QStringLiteral("Starting demo data generation..."));
    GenerateResult result;
    steps_done_ = 0;
    // Widened before adding, so two large int counts cannot overflow the sum.
    steps_total_ = static_cast<long long>(customers_count) + orders_count;
    try {
        const QList<long long> customer_ids = generate_customers(customers_count);
        result.failed_customers = customers_tried_ - customer_ids.size();
        // A cancel during the first stage skips the orders altogether. It may have left no
        // customer ids at all, and the figures stay at zero.
        if (!kel::is_cancelled(control_)) {
            result.order_stats = generate_orders(customer_ids, orders_count);
        }
        result.failed_orders = result.order_stats.failed;
        // Asked again at the end, so a cancel that arrives during the last order still marks the
        // run as cancelled.
        result.cancelled = kel::is_cancelled(control_);
        const kel::storage::BookCounts counts = sink_.counts();
        result.customers = counts.customers;
        result.orders = counts.orders;
        result.items = counts.items;
        // QString::arg fills the lowest numbered marker first, so the fourth argument goes to %4
        // although that stands first in the text.
        kel::log::info(
            lcDemoData,
            QStringLiteral("Demo data generation %4: %1 customers, %2 orders, "
                           "%3 items")
                .arg(result.customers)
                .arg(result.orders)
                .arg(result.items)
                .arg(result.cancelled ? QStringLiteral("cancelled") : QStringLiteral("complete")));
        result.success = true;
    } catch (const std::exception& e) {
        kel::log::error(lcDemoData, QStringLiteral("Error generating demo data: ") + error_text(e));
        // Drops figures already filled in, so that a failed run carries only its error. Customers
        // and orders committed before the exception stay in the book.
        result = GenerateResult{};
        result.error = error_text(e);
    }
    return result;
}
