#pragma once

#include <QString>
#include <array>

class DatabaseManager;
namespace SQLite {
class Database;
}

// The seller's block of an order confirmation, kept in `settings` (one row per field).
struct BusinessDetails {
    QString name;
    QString address;
    QString tax_number;
    QString bank_account;
    QString phone;
    QString email;

    // The setting keys, in the order of the fields above.
    static constexpr std::array<const char*, 6> kKeys = {
        "business_name",         "business_address", "business_tax_number",
        "business_bank_account", "business_phone",   "business_email"};

    // Each field from its setting; a missing or null setting is an empty field. The first
    // form never throws (a failure is logged and gives empty fields), the second throws what
    // the data store throws.
    static BusinessDetails load(DatabaseManager& db);
    static BusinessDetails load(SQLite::Database& db);
    QString& field(std::size_t index);
    bool is_empty() const;
};
