#pragma once

#include <SQLiteCpp/Statement.h>
#include <QDateTime>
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
    std::optional<QDateTime> created_at;
    std::optional<QDateTime> updated_at;

    // Builds the record from a `SELECT *` row of `customers`. Throws std::runtime_error for a
    // missing key column or a timestamp that does not parse.
    static Customer from_row(SQLite::Statement& row);

    // The stored fields without key and timestamps: company_name, contact_person, phone,
    // email, address, tags, notes.
    FieldMap to_dict() const;
};
