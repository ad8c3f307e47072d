#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

// A product of the catalogue as stored in `products`. A line made from it keeps copies of its
// name, unit, price and tax; the product only names where the line came from.
struct Product {
    std::optional<long long> product_id;  // absent until stored
    // The business's own code ("P-100"); empty when the product has none. Unique when given.
    QString code;
    QString name;
    QString unit = QStringLiteral("kom");
    double price = 0.0;
    QString currency = QStringLiteral("EUR");
    double tax_percent = 0.0;
    // An archived product is kept for the lines that name it but is no longer offered.
    bool archived = false;
    QString notes;
    std::optional<QDateTime> created_at;
    std::optional<QDateTime> updated_at;
    // The stored version this record was read at (0: not read from the book); a save, an
    // archiving or a deletion acts only on that version.
    long long row_version = 0;
    // Who changed the stored product last (a server book's login); empty when the book does
    // not say.
    QString changed_by;
};
