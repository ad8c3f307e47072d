/*
 * Builds an order confirmation as rich text, lays it out in pages on a paint device and can write
 * it as a PDF. `write_pdf` prepares an A4 writer and hands it to `paint`, which loads the string
 * from `html` into a text document, lets it break into pages and draws a footer under each. Stored
 * texts are shortened in local copies first and escaped when they enter the markup. The public
 * methods are const and work from members set at construction, so none has to be called before
 * another. Failures and cancellation leave as exceptions.
 */
#include "print/order_confirmation_document.h"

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

#include "core/document_text.h"
#include "i18n/translations.h"
#include "platform/job_control.h"

namespace {

// Latin, Cyrillic and Greek from DejaVu; the CJK face fills in what DejaVu lacks.
const QStringList kFontFamilies = {QStringLiteral("DejaVu Sans"),
                                   QStringLiteral("Noto Sans CJK SC"),
                                   QStringLiteral("WenQuanYi Micro Hei")};
// The footer is set one point smaller than this, and `paint` gives it its own font for that.
constexpr double kBodyPointSize = 9.0;
constexpr double kMarginMm = 15.0;
// Dots per inch. An A4 page with 15 mm margins is 180 mm wide inside them, so about 2126 pixels
// (180 / 25.4 * 300).
constexpr int kPdfResolution = 300;
// A letter spacing too small to see (a tenth of a device pixel) that still turns ligatures off.
constexpr double kNoLigatureSpacing = 0.1;

// Stored and translated texts end up inside markup, where an ampersand or an angle bracket in a
// company name would otherwise be read as part of it.
QString esc(const QString& text) {
    return text.toHtmlEscaped();
}

// Several lines of stored text (an address) as separate lines.
QString multiline(const QString& text) {
    // The escape has to come before the replacement: the other way round, the break tags put in
    // here would themselves be escaped and show up as text.
    return esc(text.trimmed()).replace(QLatin1Char('\n'), QStringLiteral("<br>"));
}

// The ISO form (2025-03-09) is used whatever the language of the document. A missing date gives a
// dash, so its row stays in the facts table.
QString date_text(const std::optional<QDate>& date) {
    return date ? date->toString(Qt::ISODate) : QStringLiteral("—");
}

}  // namespace

// The number style is read from the parameter, not from the member. It is fixed here once, so all
// figures of the document share the same separators.
OrderConfirmationDocument::OrderConfirmationDocument(OrderConfirmationData data,
                                                     const Translator& translator, Options options)
    : data_(std::move(data)),
      translator_(translator),
      options_(options),
      style_(kel::number_style_of(translator.language.toStdString())) {}

OrderConfirmationDocument::~OrderConfirmationDocument() = default;

// Keys are plain ASCII names, while a fallback may hold any UTF-8 text, hence the two conversions.
// The result is not escaped; that is left to the caller.
QString OrderConfirmationDocument::t(const char* key, const char* fallback) const {
    return translator_.t(QString::fromLatin1(key), QString::fromUtf8(fallback));
}

// Gives shortened but still unescaped text. Shortening has to come before `esc`, as a cut in
// escaped text could fall inside an entity and leave half of it on the page.
QString OrderConfirmationDocument::stored(const QString& text, qsizetype max_chars) const {
    return kel::document_text(text, max_chars);
}

// For money that is already a Decimal. Figures as typed in go through `number`, which keeps their
// own decimals.
QString OrderConfirmationDocument::amount(const Decimal& value) const {
    return QString::fromStdString(kel::amount_text(value, style_));
}

// A figure as entered (a quantity, a price, a percentage) with every decimal it has and at
// least `min_places`.
QString OrderConfirmationDocument::number(double value, int min_places) const {
    // With `min_places` 2, a price of 12.5 reads 12.50 in English; with 0, a quantity of 3 reads
    // 3.
    return QString::fromStdString(
        kel::number_text(Decimal::from_double(value), min_places, style_));
}

QString OrderConfirmationDocument::html() const {
    const auto party = [this](const QString& text) {
        return stored(text, kel::kDocumentPartyTextChars);
    };
    // Works on copies, because the method is const and `data_` must keep the full texts:
    // `file_stem` and the footer start again from the stored order number.
    BusinessDetails business = data_.business;
    for (std::size_t i = 0; i < BusinessDetails::kKeys.size(); ++i) {
        business.field(i) = party(business.field(i));
    }
    Order order = data_.order;
    order.order_number = party(order.order_number);
    order.currency = party(order.currency);
    order.notes = stored(order.notes, kel::kDocumentNotesChars);
    // Trimmed first, so that blanks around the reference do not use up the character limit and a
    // reference of blanks alone becomes empty, which drops its row below.
    order.customer_reference = stored(order.customer_reference.trimmed(), kel::kDocumentCodeChars);
    Customer customer = data_.customer;
    // The list holds pointers so that the assignment changes the fields of the local copy, not
    // temporaries.
    for (QString* text : {&customer.company_name, &customer.contact_person, &customer.address,
                          &customer.phone, &customer.email}) {
        *text = party(*text);
    }
    customer.tax_number = stored(customer.tax_number.trimmed(), kel::kDocumentCodeChars);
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
    // A detail the business has not filled in leaves no line, so no label stands without a value.
    const auto seller_line = [&](const char* key, const char* fallback, const QString& value) {
        if (!value.isEmpty()) {
            seller += t(key, fallback) + QStringLiteral(": ") + esc(value) + QStringLiteral("<br>");
        }
    };
    seller_line("tax_number", "Tax number", business.tax_number);
    seller_line("bank_account", "Bank account", business.bank_account);
    seller_line("phone", "Phone", business.phone);
    seller_line("email", "Email", business.email);

    // Both values go into one `arg` call, which fills the placeholders in a single pass. A stored
    // text that contains "%1" is therefore printed as it is and not filled in again.
    const auto fact = [&](const char* key, const char* fallback, const QString& value) {
        return QStringLiteral("<tr><td>%1:</td><td align=\"right\"><b>%2</b></td></tr>")
            .arg(t(key, fallback), esc(value));
    };
    // All seven parts are passed in one call for the same reason: the seller's block and the fact
    // rows already hold stored text, and chained calls would search that text for placeholders. An
    // empty reference passes an empty string for %7, so the table ends with the currency.
    html +=
        QStringLiteral(
            "<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\"><tr>"
            "<td width=\"55%\" valign=\"top\">%1</td>"
            "<td width=\"45%\" valign=\"top\" align=\"right\">"
            "<p align=\"right\" style=\"font-size:17pt; font-weight:bold; color:#1f3b5c;\">%2</p>"
            "<table cellspacing=\"0\" cellpadding=\"2\" align=\"right\">%3%4%5%6%7</table>"
            "</td></tr></table>")
            .arg(seller, esc(t("order_confirmation", "Order Confirmation")),
                 fact("order_number", "Order Number", order.order_number),
                 fact("created_date", "Created Date", date_text(order.created_date)),
                 fact("eta_date", "Expected Delivery", date_text(order.eta_date)),
                 fact("currency", "Currency", order.currency),
                 order.customer_reference.isEmpty()
                     ? QString()
                     : fact("your_reference", "Your reference", order.customer_reference));

    // The customer's block.
    QString buyer = QStringLiteral("<b>%1</b><br>").arg(esc(customer.company_name));
    // Tested after trimming, so a field of blanks does not leave an empty line in the block.
    for (const QString& value : {customer.contact_person, customer.address}) {
        if (!value.trimmed().isEmpty()) {
            buyer += multiline(value) + QStringLiteral("<br>");
        }
    }
    if (!customer.tax_number.isEmpty()) {
        buyer += esc(t("tax_number", "Tax number")) + QStringLiteral(": ") +
                 esc(customer.tax_number) + QStringLiteral("<br>");
    }
    // Collected in a list so that the separator stands only between two values: with just a phone
    // number there is no trailing dot.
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
    // The line column is the line's gross: what the customer pays for the line.
    const QStringList headers = {
        QStringLiteral("#"),   t("item_name", "Item Name"),
        t("unit", "Unit"),     t("quantity", "Quantity"),
        t("price", "Price"),   t("discount_pct", "Discount %"),
        t("tax_pct", "Tax %"), t("line_total_incl_tax", "Line total incl. tax")};
    // Item name and unit (columns 1 and 2, counted from 0) are text and align left, the rest
    // right. The alignments and the order of the headers must match the cells of the rows below; a
    // new column needs a change in both places.
    for (qsizetype i = 0; i < headers.size(); ++i) {
        html += QStringLiteral("<th align=\"%1\">%2</th>")
                    .arg(i == 1 || i == 2 ? QStringLiteral("left") : QStringLiteral("right"),
                         esc(headers[i]));
    }
    html += QStringLiteral("</tr></thead><tbody>");
    // Lines are numbered from 1 by their position in the data, not by a stored number.
    int line_number = 0;
    for (const OrderItem& item : data_.items) {
        // The line total is printed as stored on the item, not worked out again from quantity,
        // price and percentages. Prices show at least two decimals; quantities and percentages
        // show decimals only where they have them.
        html +=
            QStringLiteral(
                "<tr><td align=\"right\">%1</td><td>%2</td><td>%3</td>"
                "<td align=\"right\">%4</td><td align=\"right\">%5</td>"
                "<td align=\"right\">%6</td><td align=\"right\">%7</td>"
                "<td align=\"right\">%8</td></tr>")
                .arg(QString::number(++line_number),
                     esc(stored(item.item_name, kel::kDocumentLineTextChars)),
                     esc(stored(item.unit, kel::kDocumentLineTextChars)), number(item.quantity, 0),
                     number(item.price, 2), number(item.discount_percent, 0),
                     number(item.tax_percent, 0), amount(Decimal::from_double(item.total)));
    }
    html += QStringLiteral("</tbody></table>");

    // The totals block.
    const kel::OrderTotals& totals = data_.totals;
    // The label is inserted as it comes, so callers must escape it. Placeholder %3 stands first in
    // the markup but takes the third argument, the style, which is empty for ordinary rows.
    const auto total_row = [&](const QString& label, const Decimal& value, bool strong = false) {
        const QString style = strong ? QStringLiteral(
                                           " style=\"font-weight:bold; "
                                           "font-size:11pt; border-top:1px solid #333;\"")
                                     : QString();
        return QStringLiteral("<tr%3><td>%1</td><td align=\"right\">%2</td></tr>")
            .arg(label, amount(value), style);
    };
    QString rows = total_row(esc(t("net_amount", "Net")), totals.net);
    // One row per tax rate. A rate of 19 on a net of 100 gives "Tax 19 % on 100.00" in English.
    // The placeholders have names, so a translation can put them in another order, and the escape
    // comes last, over the finished label.
    for (const kel::TaxRateTotals& rate : totals.rates) {
        rows += total_row(
            esc(t("tax_at_rate", "Tax {rate} % on {base}")
                    .replace(QStringLiteral("{rate}"),
                             QString::fromStdString(kel::number_text(rate.rate, 0, style_)))
                    .replace(QStringLiteral("{base}"), amount(rate.net))),
            rate.tax);
    }
    // Left out when zero, so the row appears only where there is a difference to explain.
    if (!totals.rounding.is_zero()) {
        rows += total_row(esc(t("rounding_difference", "Rounding")), totals.rounding);
    }
    // The currency is named only here in the totals, as in "Total (EUR)"; the other rows show bare
    // amounts.
    rows += total_row(esc(t("gross_amount", "Total")) + QStringLiteral(" (") + esc(order.currency) +
                          QStringLiteral(")"),
                      totals.gross, true);
    html += QStringLiteral(
                "<table align=\"right\" cellspacing=\"0\" cellpadding=\"3\" "
                "style=\"margin-top:12px;\">%1</table>")
                .arg(rows);

    if (const QString terms = payment_terms_text(); !terms.isEmpty()) {
        html += QStringLiteral("<p style=\"margin-top:18px;\"><b>%1</b></p>").arg(esc(terms));
    }
    // Notes need both the option and some text, so an order with blank notes gets no heading over
    // nothing.
    if (options_.include_notes && !order.notes.trimmed().isEmpty()) {
        html += QStringLiteral("<p style=\"margin-top:18px;\"><b>%1</b><br>%2</p>")
                    .arg(esc(t("notes", "Notes")), multiline(order.notes));
    }
    html += QStringLiteral("<p style=\"margin-top:18px;\">%1</p></body></html>")
                .arg(esc(t("thank_you_for_order", "Thank you for your order.")));
    return html;
}

// No value and zero days mean different things: without a value the result is empty and `html`
// leaves the paragraph out, while 0 asks for payment on receipt. One day has its own text because
// of the singular; 30 fills the placeholder and gives "Payment within 30 days".
QString OrderConfirmationDocument::payment_terms_text() const {
    if (!data_.payment_terms_days) {
        return QString();
    }
    const int days = *data_.payment_terms_days;
    if (days == 0) {
        return t("payment_due_on_receipt", "Payment due on receipt");
    }
    if (days == 1) {
        return t("payment_within_one_day", "Payment within 1 day");
    }
    return t("payment_within_days", "Payment within {days} days")
        .replace(QStringLiteral("{days}"), QString::number(days));
}

int OrderConfirmationDocument::paint(QPagedPaintDevice& device, kel::JobControl* control,
                                     const std::function<void()>& abandon) const {
    QTextDocument document;
    // Set before the content is laid out, so that text is measured at the device's resolution.
    // With screen metrics, line breaks and sizes would not fit the page.
    document.documentLayout()->setPaintDevice(&device);
    QFont font;
    font.setFamilies(kFontFamilies);
    font.setPointSizeF(kBodyPointSize);
    document.setDefaultFont(font);
    // The page margins already come from the device's page layout; the document's own default
    // margin would be added to them.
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
        // Merging changes the letter spacing alone and keeps the bold, sizes and colours that came
        // from the markup.
        everything.mergeCharFormat(spacing);
    }

    // The page's printable area in device pixels, less a band for the footer.
    const QRect page = device.pageLayout().paintRectPixels(device.logicalDpiX());
    QFont footer_font = font;
    footer_font.setPointSizeF(kBodyPointSize - 1);
    // The footer is drawn outside the text document, so the spacing set there does not reach it
    // and is repeated here.
    footer_font.setLetterSpacing(QFont::AbsoluteSpacing, kNoLigatureSpacing);
    const int line_height = QFontMetrics(footer_font, &device).height();
    // Two line heights: the footer text takes the lower one, the upper one keeps it apart from the
    // body.
    const int footer_height = line_height * 2;
    const QSizeF body(page.width(), page.height() - footer_height);
    // The page size makes the document break into pages, so the count may be taken only after
    // this. With a page 3000 high and a footer line of 40, the body is 2920 high.
    document.setPageSize(body);
    const int pages = document.pageCount();
    kel::report_progress(control, 0, pages);
    // Checked before the painter starts; nothing has been painted yet, so `abandon` is not
    // involved here.
    kel::stop_if_cancelled(control);
    const QString footer_text = t("order_confirmation", "Order Confirmation") +
                                QStringLiteral(" ") +
                                stored(data_.order.order_number, kel::kDocumentPartyTextChars);

    QPainter painter(&device);
    if (!painter.isActive()) {
        throw std::runtime_error("the document cannot be painted on this device");
    }
    for (int index = 0; index < pages; ++index) {
        // The device starts on its first page, so a new one is begun only between pages; doing it
        // after each would add a blank page at the end.
        if (index > 0) {
            device.newPage();
        }
        painter.save();
        // The document is one tall strip, and each page shows a slice of it. With a body height of
        // 2920, index 1 covers 2920 to 5840 and is moved up by 2920 to the top of the page.
        const QRectF clip(0, index * body.height(), body.width(), body.height());
        painter.translate(0, -clip.top());
        document.drawContents(&painter, clip);
        // Undoes the shift, so the footer below is placed in page coordinates.
        painter.restore();

        painter.setFont(footer_font);
        painter.setPen(QColor(0x5a, 0x6b, 0x7d));
        const QRectF footer(0, page.height() - line_height, page.width(), line_height);
        const QString page_of = QStringLiteral("%1 / %2").arg(index + 1).arg(pages);
        // The page number's width plus one line height as a gap. The title on the left gets what
        // remains and is shortened with an ellipsis, so a long order number cannot run into the
        // page number.
        const qreal page_of_width =
            QFontMetricsF(footer_font, &device).horizontalAdvance(page_of) + line_height;
        painter.drawText(
            footer.adjusted(0, 0, -page_of_width, 0), Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetricsF(footer_font, &device)
                .elidedText(footer_text, Qt::ElideRight, footer.width() - page_of_width));
        painter.drawText(footer, Qt::AlignRight | Qt::AlignVCenter, page_of);
        kel::report_progress(control, index + 1, pages);
        // Also checked after the last page, so a cancel during it still throws and `write_pdf`
        // does not reach its commit. `abandon` runs before the throw because unwinding ends the
        // painter, and with it the painting on the device.
        if (kel::is_cancelled(control)) {
            if (abandon) {
                abandon();
            }
            throw kel::JobCancelled();
        }
    }
    painter.end();
    return pages;
}

// Starts from the stored number, shortened, and turns each character outside the listed ASCII set
// into an underscore: "SO 2025/42" becomes "SO_2025_42". An empty number gives "order", so the
// name is not blank.
QString OrderConfirmationDocument::file_stem() const {
    QString stem = data_.order.order_number.left(kel::kDocumentPartyTextChars);
    stem.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.-]")), QStringLiteral("_"));
    return stem.isEmpty() ? QStringLiteral("order") : stem;
}

int OrderConfirmationDocument::write_pdf(const QString& path, kel::JobControl* control) const {
    // Written beside the target and put in its place only when complete, so a failure leaves
    // an earlier file of that name as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        throw std::runtime_error("could not write " + path.toStdString() + ": " +
                                 file.errorString().toStdString());
    }
    int pages = 0;
    {
        // The inner block destroys the writer before the commit, so it is finished with the file
        // by then. If `paint` throws, the commit is skipped and the QSaveFile drops what was
        // written.
        QPdfWriter writer(&file);
        writer.setResolution(kPdfResolution);
        // Resolution and layout must be set before `paint`, which takes the size of the body from
        // them.
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                         QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm),
                                         QPageLayout::Millimeter));
        writer.setTitle(t("order_confirmation", "Order Confirmation") + QStringLiteral(" ") +
                        stored(data_.order.order_number, kel::kDocumentPartyTextChars));
        writer.setCreator(QStringLiteral("Kelwick"));
        pages = paint(writer, control);
    }
    // The new file takes the target's name only here. The commit also fails when an earlier write
    // did, so a full disk during painting is reported at this point.
    if (!file.commit()) {
        throw std::runtime_error("could not write " + path.toStdString() + ": " +
                                 file.errorString().toStdString());
    }
    return pages;
}
