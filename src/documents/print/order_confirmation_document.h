#pragma once

#include <QString>
#include <memory>

#include "documents/order_confirmation_data.h"

class QPagedPaintDevice;
class QTextDocument;
class Translator;

// The order confirmation as an A4 document: the seller's and the customer's blocks, the order's
// facts, the table of lines and the totals block, in the interface language. Long orders flow
// onto further pages, each with the table's header row repeated and a footer with the order
// number and "page / pages". Fonts are embedded by the PDF writer, so every script the
// catalogue uses (Latin with diacritics, Chinese) shows in any reader.
class OrderConfirmationDocument {
  public:
    OrderConfirmationDocument(OrderConfirmationData data, const Translator& translator);
    ~OrderConfirmationDocument();

    // The document's content as the rich text it is laid out from.
    QString html() const;

    // Lays the document out on `device` (a PDF writer or a printer, its page size and margins
    // already set) and paints every page; returns the number of pages.
    int paint(QPagedPaintDevice& device) const;

    // The order number, fit for a file name: "SO-2025-000042".
    QString file_stem() const;

    // Writes an A4 PDF to `path`; throws std::runtime_error when the file cannot be written.
    int write_pdf(const QString& path) const;

  private:
    QString t(const char* key, const char* fallback) const;

    OrderConfirmationData data_;
    const Translator& translator_;
};
