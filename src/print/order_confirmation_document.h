#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <utility>

#include "core/order_confirmation_data.h"
#include "core/order_totals.h"
#include "i18n/translations.h"

class QPagedPaintDevice;
class QTextDocument;

namespace kel {
class JobControl;
}

// The order confirmation as an A4 document: the seller's and the customer's blocks (the
// customer's tax number among them), the order's facts (with the customer's reference), the
// table of lines, the totals block and the payment terms, in the language of `translator`, its
// numbers written the way that language writes them ("1.311,45" in German). Long orders flow
// onto further pages, each with the table's header row repeated and a footer with the order
// number and "page / pages". Fonts are embedded by the PDF writer, so every script the
// catalogue uses (Latin with diacritics, Chinese) shows in any reader. Stored texts are
// printed as kel::document_text makes them (no direction controls, long texts cut).
//
// The document keeps its own copy of the data and of the catalogue, so it can be laid out and
// painted on a worker thread while the window goes on.
class OrderConfirmationDocument {
  public:
    struct Options {
        // The order's notes are the business's own; they are printed only when asked for.
        bool include_notes = false;
    };

    OrderConfirmationDocument(OrderConfirmationData data, const Translator& translator,
                              Options options);
    OrderConfirmationDocument(OrderConfirmationData data, const Translator& translator)
        : OrderConfirmationDocument(std::move(data), translator, Options()) {}
    ~OrderConfirmationDocument();

    // The document's content as the rich text it is laid out from.
    QString html() const;

    // Lays the document out on `device` (a PDF writer or a printer, its page size and margins
    // already set) and paints every page; returns the number of pages. Reports the pages
    // painted to `control` and stops between two pages (kel::JobCancelled) once it is
    // cancelled, calling `abandon` first while the device is still being painted (a printer
    // aborts its job there).
    int paint(QPagedPaintDevice& device, kel::JobControl* control = nullptr,
              const std::function<void()>& abandon = {}) const;

    // The line on the payment terms that apply ("Payment within 30 days"); empty when the
    // order, its customer and the business give none.
    QString payment_terms_text() const;

    // The order number, fit for a file name: "SO-2025-000042".
    QString file_stem() const;

    // Writes an A4 PDF to `path`; throws std::runtime_error when the file cannot be written.
    // A cancelled write (kel::JobCancelled) leaves an earlier file of that name as it was.
    int write_pdf(const QString& path, kel::JobControl* control = nullptr) const;

    // True when the seller's block has nothing to print.
    bool business_is_empty() const { return data_.business.is_empty(); }

  private:
    QString t(const char* key, const char* fallback) const;
    // A stored text as the document prints it.
    QString stored(const QString& text, qsizetype max_chars) const;
    QString amount(const Decimal& value) const;
    QString number(double value, int min_places) const;

    OrderConfirmationData data_;
    Translator translator_;
    Options options_;
    kel::NumberStyle style_;
};
