#pragma once

#include <QString>
#include <array>

#include <functional>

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

    // Each field from its setting, as `setting` reads it by key (a missing or null setting
    // reads as an empty text).
    static BusinessDetails from_settings(const std::function<QString(const QString& key)>& setting);
    QString& field(std::size_t index);
    bool is_empty() const;
};
