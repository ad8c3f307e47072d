#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

#include "core/field_map.h"

// A customer as stored in `customers`.
struct Customer {
    std::optional<long long> customer_id;  // absent until stored
    QString company_name;
    QString contact_person;
    QString phone;
    QString email;
    QString address;
    QString tags;
    QString notes;
    // The customer's tax number (VAT ID), printed on its order confirmations; empty when none.
    QString tax_number;
    // The payment terms in days a new order for this customer starts with; nothing when none.
    std::optional<int> payment_terms_days;
    std::optional<QDateTime> created_at;
    std::optional<QDateTime> updated_at;
    // The stored version this record was read at (0: not read from the book); a save or a
    // deletion acts only on that version.
    long long row_version = 0;
    // Who changed the stored customer last (a server book's login); empty when the book does
    // not say.
    QString changed_by;

    // The stored fields without key and timestamps: company_name, contact_person, phone,
    // email, address, tags, notes.
    FieldMap to_dict() const;
};

// What the customers tab shows under the list for one customer.
struct CustomerSummary {
    struct OpenValue {
        QString currency;
        double value = 0.0;  // sum of the open orders' totals in this currency
    };
    QString company_name;  // empty when no such customer is stored
    long long order_count = 0;
    // Orders that are not closed (kel::rules::closed_statuses: the dashboard's open orders).
    long long open_count = 0;
    QList<OpenValue> open_values;  // by currency code
    std::optional<QDate> last_order_date;
};
