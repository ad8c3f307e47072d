#pragma once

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

    // The stored fields without key and timestamps: company_name, contact_person, phone,
    // email, address, tags, notes.
    FieldMap to_dict() const;
};
