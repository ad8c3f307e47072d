#pragma once

#include <QString>
#include <optional>

// Payment terms: the number of days a customer has to pay an order. An order may carry its own,
// a customer a default that a new order for it starts from, and the business a default of its
// own (the setting kSettingKey). The order confirmation prints the first of the three that is
// given.
namespace kel::terms {

// The longest terms a form accepts, in days.
constexpr int kMaxDays = 365;
// The setting that holds the business's default terms ("" or missing: none).
inline constexpr char kSettingKey[] = "payment_terms_days";

// What a terms field of a form holds: nothing when it is empty; `valid` is false for anything
// but a whole number of days from 0 to kMaxDays (white space around it is allowed).
struct FieldValue {
    bool valid = true;
    std::optional<int> days;
};
FieldValue parse_field(const QString& text);

// The text a terms field shows for `days`: empty for none.
QString field_text(const std::optional<int>& days);

// Whether `days` is terms a form would accept.
bool usable(const std::optional<long long>& days);

// The business's default from its stored setting text: nothing when the setting is missing,
// empty or not terms a form would accept.
std::optional<int> from_setting(const QString& stored);

// The terms that apply to an order: its own, else its customer's default, else the business's.
// A stored value a form would not accept (written by another program) counts as not given.
std::optional<int> applying(const std::optional<int>& order, const std::optional<int>& customer,
                            const std::optional<int>& business);

}  // namespace kel::terms
