/*
 * Turns the loaded data of an order confirmation into one HTML text, lays it out as a
 * QTextDocument and paints it page by page with a footer. html builds the content, paint draws it
 * on a paged device, and write_pdf sets up an A4 PDF device and hands it to paint. Totals are
 * printed as computed when the data was loaded; nothing is recalculated here. Resolution and
 * margins of the device have to be set before paint, which measures the layout from them.
 */
#include "documents/print/order_confirmation_document.h"

#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <stdexcept>

#include "i18n/translations.h"
#include "platform/text_format.h"

namespace {

// Latin, Cyrillic and Greek from DejaVu; the CJK face fills in what DejaVu lacks.
const QStringList kFontFamilies = {QStringLiteral("DejaVu Sans"),
                                   QStringLiteral("Noto Sans CJK SC"),
                                   QStringLiteral("WenQuanYi Micro Hei")};
constexpr double kBodyPointSize = 9.0;
constexpr double kMarginMm = 15.0;
constexpr int kPdfResolution = 300;
// A letter spacing too small to see (a tenth of a device pixel) that still turns ligatures off.
constexpr double kNoLigatureSpacing = 0.1;

// Stored text goes through here before it enters the HTML; otherwise a name such as "A < B & C"
// would be read as markup.
QString esc(const QString& text) {
    return text.toHtmlEscaped();
}

// Several lines of stored text (an address) as separate lines.
QString multiline(const QString& text) {
    // Escaping comes first: done after the replacement, it would turn the inserted line break tags
    // into visible text.
    return esc(text.trimmed()).replace(QLatin1Char('\n'), QStringLiteral("<br>"));
}

QString number_text(double value) {
    return QString::fromStdString(kel::shortest_text(value));
}

QString amount(const Decimal& value) {
    return QString::fromStdString(kel::amount_text(value));
}

// A price keeps every decimal it was entered with, and at least two.
QString price_text(double price) {
    const Decimal exact = Decimal::from_double(price);
    // The exponent counts decimals: 12.5 has exponent -1 and is padded to 12.50, while 1234.5678
    // has exponent -4 and goes on below to become 1,234.5678, since amount would round it to
    // cents.
    if (exact.exponent() >= -2) {
        return amount(exact);
    }
    // Group the integer part as amounts do and keep all decimals.
    const QString plain = QString::fromStdString(exact.to_string());
    const qsizetype point = plain.indexOf(QLatin1Char('.'));
    const QString integer_part = plain.left(point);
    // The sign is set aside before grouping, because it would count as a digit: -123.4567 would
    // come out as -,123.4567.
    const bool negative = integer_part.startsWith(QLatin1Char('-'));
    const QString digits = negative ? integer_part.mid(1) : integer_part;
    QString grouped;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            grouped += QLatin1Char(',');
        }
        grouped += digits[i];
    }
    return (negative ? QStringLiteral("-") : QString()) + grouped + plain.mid(point);
}

QString date_text(const std::optional<QDate>& date) {
    return date ? date->toString(Qt::ISODate) : QStringLiteral("—");
}

}  // namespace

OrderConfirmationDocument::OrderConfirmationDocument(OrderConfirmationData data,
                                                     const Translator& translator)
    : data_(std::move(data)), translator_(translator) {}

OrderConfirmationDocument::~OrderConfirmationDocument() = default;

QString OrderConfirmationDocument::t(const char* key, const char* fallback) const {
    return translator_.t(QString::fromLatin1(key), QString::fromUtf8(fallback));
}

// Qt's rich text understands only a subset of HTML and CSS, so columns and alignment are made with
// tables and attributes. The blocks are appended in reading order: seller and facts, customer,
// lines, totals, notes, closing words.
QString OrderConfirmationDocument::html() const {
    const BusinessDetails& business = data_.business;
    const Order& order = data_.order;
    const Customer& customer = data_.customer;
    QString html;
    html += QStringLiteral(
        "<html><head><style>"
        "th { background-color: #e8ecf1; font-weight: bold; }"
        ".num { text-align: right; }"
        "</style></head><body>");

    // Seller (left) and the document's facts (right).
    QString seller;
    if (!business.name.isEmpty()) {
        seller += QStringLiteral("<span style=\"font-size:13pt; font-weight:bold;\">%1</span><br>")
                      .arg(esc(business.name));
    }
    if (!business.address.isEmpty()) {
        seller += multiline(business.address) + QStringLiteral("<br>");
    }
    // Skips an empty value together with its label, so a detail that was never filled in leaves no
    // bare label behind.
    const auto seller_line = [&](const char* key, const char* fallback, const QString& value) {
        if (!value.isEmpty()) {
            seller += t(key, fallback) + QStringLiteral(": ") + esc(value) + QStringLiteral("<br>");
        }
    };
    seller_line("tax_number", "Tax number", business.tax_number);
    seller_line("bank_account", "Bank account", business.bank_account);
    seller_line("phone", "Phone", business.phone);
    seller_line("email", "Email", business.email);

    const auto fact = [&](const char* key, const char* fallback, const QString& value) {
        // Both texts go into one arg call, which fills the markers in a single pass. With chained
        // calls, a stored value containing "%2" would itself be taken for a marker; the larger
        // templates below rely on the same rule.
        return QStringLiteral("<tr><td>%1:</td><td align=\"right\"><b>%2</b></td></tr>")
            .arg(t(key, fallback), esc(value));
    };
    html +=
        QStringLiteral(
            "<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\"><tr>"
            "<td width=\"55%\" valign=\"top\">%1</td>"
            "<td width=\"45%\" valign=\"top\" align=\"right\">"
            "<p align=\"right\" style=\"font-size:17pt; font-weight:bold; color:#1f3b5c;\">%2</p>"
            "<table cellspacing=\"0\" cellpadding=\"2\" align=\"right\">%3%4%5%6</table>"
            "</td></tr></table>")
            .arg(seller, esc(t("order_confirmation", "Order Confirmation")),
                 fact("order_number", "Order Number", order.order_number),
                 fact("created_date", "Created Date", date_text(order.created_date)),
                 fact("eta_date", "Expected Delivery", date_text(order.eta_date)),
                 fact("currency", "Currency", order.currency));

    // The customer's block.
    QString buyer = QStringLiteral("<b>%1</b><br>").arg(esc(customer.company_name));
    for (const QString& value : {customer.contact_person, customer.address}) {
        if (!value.trimmed().isEmpty()) {
            buyer += multiline(value) + QStringLiteral("<br>");
        }
    }
    // Collected in a list so that the separator stands only between two values; with just a phone
    // or just an email there is no stray dot.
    QStringList reach;
    for (const QString& value : {customer.phone, customer.email}) {
        if (!value.trimmed().isEmpty()) {
            reach << esc(value.trimmed());
        }
    }
    buyer += reach.join(QStringLiteral(" · "));
    html += QStringLiteral(
                "<p style=\"margin-top:14px;\"><span style=\"color:#5a6b7d;\">%1</span><br>%2</p>")
                .arg(esc(t("customer", "Customer")), buyer);

    // The lines: the header row repeats on every page.
    html += QStringLiteral(
        "<table width=\"100%\" border=\"1\" cellspacing=\"0\" cellpadding=\"4\" "
        "style=\"border-collapse:collapse; border-color:#9aa5b1; margin-top:10px;\"><thead><tr>");
    const QStringList headers = {QStringLiteral("#"),   t("item_name", "Item Name"),
                                 t("unit", "Unit"),     t("quantity", "Quantity"),
                                 t("price", "Price"),   t("discount_pct", "Discount %"),
                                 t("tax_pct", "Tax %"), t("item_total", "Line Total")};
    // Columns 1 and 2, item name and unit, hold text and are aligned left; the rest are aligned
    // right. The order of the headers must match the order of the cells in the row template below.
    for (qsizetype i = 0; i < headers.size(); ++i) {
        html += QStringLiteral("<th align=\"%1\">%2</th>")
                    .arg(i == 1 || i == 2 ? QStringLiteral("left") : QStringLiteral("right"),
                         esc(headers[i]));
    }
    html += QStringLiteral("</tr></thead><tbody>");
    // The printed number is the position on the document, counted from 1, not the item's key in
    // the database.
    int number = 0;
    for (const OrderItem& item : data_.items) {
        html += QStringLiteral(
                    "<tr><td align=\"right\">%1</td><td>%2</td><td>%3</td>"
                    "<td align=\"right\">%4</td><td align=\"right\">%5</td>"
                    "<td align=\"right\">%6</td><td align=\"right\">%7</td>"
                    "<td align=\"right\">%8</td></tr>")
                    .arg(QString::number(++number), esc(item.item_name), esc(item.unit),
                         number_text(item.quantity), price_text(item.price),
                         number_text(item.discount_percent), number_text(item.tax_percent),
                         amount(Decimal::from_double(item.total)));
    }
    html += QStringLiteral("</tbody></table>");

    // The totals block.
    const kel::OrderTotals& totals = data_.totals;
    // The label is inserted as HTML, so callers escape it first. An empty style leaves a plain
    // row; strong is used for the gross alone.
    const auto total_row = [&](const QString& label, const Decimal& value, bool strong = false) {
        const QString style = strong ? QStringLiteral(
                                           " style=\"font-weight:bold; "
                                           "font-size:11pt; border-top:1px solid #333;\"")
                                     : QString();
        return QStringLiteral("<tr%3><td>%1</td><td align=\"right\">%2</td></tr>")
            .arg(label, amount(value), style);
    };
    QString rows = total_row(esc(t("net_amount", "Net")), totals.net);
    for (const kel::TaxRateTotals& rate : totals.rates) {
        // Named placeholders let a translation put rate and base in whatever order its grammar
        // needs. They are filled before escaping, so the finished sentence is escaped once. A rate
        // of 20 with net 26.97 and tax 5.40 reads "Tax 20 % on 26.97", with 5.40 in the amount
        // column.
        rows += total_row(esc(t("tax_at_rate", "Tax {rate} % on {base}")
                                  .replace(QStringLiteral("{rate}"),
                                           QString::fromStdString(rate.rate.to_string()))
                                  .replace(QStringLiteral("{base}"), amount(rate.net))),
                          rate.tax);
    }
    // Shown only when the stored order total differs from its lines: a stored 100.01 against lines
    // of 100.00 gives a row of 0.01, without which the printed figures would not add up.
    if (!totals.rounding.is_zero()) {
        rows += total_row(esc(t("rounding_difference", "Rounding")), totals.rounding);
    }
    rows += total_row(esc(t("gross_amount", "Total")) + QStringLiteral(" (") + esc(order.currency) +
                          QStringLiteral(")"),
                      totals.gross, true);
    html += QStringLiteral(
                "<table align=\"right\" cellspacing=\"0\" cellpadding=\"3\" "
                "style=\"margin-top:12px;\">%1</table>")
                .arg(rows);

    if (!order.notes.trimmed().isEmpty()) {
        html += QStringLiteral("<p style=\"margin-top:18px;\"><b>%1</b><br>%2</p>")
                    .arg(esc(t("notes", "Notes")), multiline(order.notes));
    }
    html += QStringLiteral("<p style=\"margin-top:18px;\">%1</p></body></html>")
                .arg(esc(t("thank_you_for_order", "Thank you for your order.")));
    return html;
}

// Lays out the text for the given device, paints every page and returns their number. Throws when
// painting cannot begin on the device.
int OrderConfirmationDocument::paint(QPagedPaintDevice& device) const {
    QTextDocument document;
    // Ties the layout to the device's resolution; otherwise the text would be measured for the
    // screen and point sizes would come out wrong on a 300 dpi page.
    document.documentLayout()->setPaintDevice(&device);
    QFont font;
    font.setFamilies(kFontFamilies);
    font.setPointSizeF(kBodyPointSize);
    document.setDefaultFont(font);
    // The device's page layout already supplies the margins; Qt's default document margin would be
    // added to them.
    document.setDocumentMargin(0);
    document.setHtml(html());
    {
        // Any letter spacing turns ligatures off: "fi" stays two letters, so the words of the
        // file can be searched and copied as they read.
        QTextCursor everything(&document);
        everything.select(QTextCursor::Document);
        QTextCharFormat spacing;
        spacing.setFontLetterSpacingType(QFont::AbsoluteSpacing);
        spacing.setFontLetterSpacing(kNoLigatureSpacing);
        everything.mergeCharFormat(spacing);
    }

    // The page's printable area in device pixels, less a band for the footer.
    const QRect page = device.pageLayout().paintRectPixels(device.logicalDpiX());
    QFont footer_font = font;
    footer_font.setPointSizeF(kBodyPointSize - 1);
    footer_font.setLetterSpacing(QFont::AbsoluteSpacing, kNoLigatureSpacing);
    const int line_height = QFontMetrics(footer_font, &device).height();
    // Two line heights are reserved though the footer fills only the lower one; the upper stays
    // empty as a gap below the body.
    const int footer_height = line_height * 2;
    const QSizeF body(page.width(), page.height() - footer_height);
    // Setting a page size is what makes the layout break into pages. The page count is read after
    // this and after the letter spacing, since both change where lines and pages break.
    document.setPageSize(body);
    const int pages = document.pageCount();

    QPainter painter(&device);
    // QPainter does not throw when it cannot begin, for instance on a file that cannot be written;
    // it merely stays inactive, and drawing would silently do nothing.
    if (!painter.isActive()) {
        throw std::runtime_error("the document cannot be painted on this device");
    }
    for (int index = 0; index < pages; ++index) {
        // The device starts out on its first page, so a new one is requested only between pages;
        // asking on the first pass would put a blank page in front.
        if (index > 0) {
            device.newPage();
        }
        painter.save();
        // The document is one tall strip of which each page shows a slice. With a body height of
        // 3000, index 2 covers 6000 to 9000, and moving the painter up by 6000 brings that slice
        // to the top of the page.
        const QRectF clip(0, index * body.height(), body.width(), body.height());
        painter.translate(0, -clip.top());
        document.drawContents(&painter, clip);
        // Undoes the shift, so that the footer is placed in page coordinates and lands at the same
        // height on every page.
        painter.restore();

        painter.setFont(footer_font);
        painter.setPen(QColor(0x5a, 0x6b, 0x7d));
        const QRectF footer(0, page.height() - line_height, page.width(), line_height);
        painter.drawText(footer, Qt::AlignLeft | Qt::AlignVCenter,
                         t("order_confirmation", "Order Confirmation") + QStringLiteral(" ") +
                             data_.order.order_number);
        painter.drawText(footer, Qt::AlignRight | Qt::AlignVCenter,
                         QStringLiteral("%1 / %2").arg(index + 1).arg(pages));
    }
    // Finishes the output on the device before returning; write_pdf counts on this when it commits
    // the file.
    painter.end();
    return pages;
}

QString OrderConfirmationDocument::file_stem() const {
    QString stem = data_.order.order_number;
    // Each character outside the listed set becomes an underscore, so A-12/2024 gives A-12_2024
    // and the slash cannot act as a folder separator. Different order numbers can therefore share
    // a stem.
    stem.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.-]")), QStringLiteral("_"));
    return stem.isEmpty() ? QStringLiteral("order") : stem;
}

int OrderConfirmationDocument::write_pdf(const QString& path) const {
    // Written beside the target and put in its place only when complete, so a failure leaves
    // an earlier file of that name as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        throw std::runtime_error("could not write " + path.toStdString() + ": " +
                                 file.errorString().toStdString());
    }
    int pages = 0;
    {
        // The writer lives in its own block so that it is gone before the file is committed. An
        // exception from paint skips the commit, and QSaveFile then discards what was written.
        QPdfWriter writer(&file);
        writer.setResolution(kPdfResolution);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                         QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm),
                                         QPageLayout::Millimeter));
        writer.setTitle(t("order_confirmation", "Order Confirmation") + QStringLiteral(" ") +
                        data_.order.order_number);
        writer.setCreator(QStringLiteral("Kelwick"));
        pages = paint(writer);
    }
    // Also catches earlier write errors, such as a full disk while painting: QSaveFile remembers
    // them and refuses to commit.
    if (!file.commit()) {
        throw std::runtime_error("could not write " + path.toStdString() + ": " +
                                 file.errorString().toStdString());
    }
    return pages;
}
