/*
 * Maps a customer's fields to their names; tax_number, payment_terms_days, row_version and
 * changed_by are left out as well.
 */
#include "core/customer.h"

FieldMap Customer::to_dict() const {
    return {
        {QStringLiteral("company_name"), company_name},
        {QStringLiteral("contact_person"), contact_person},
        {QStringLiteral("phone"), phone},
        {QStringLiteral("email"), email},
        {QStringLiteral("address"), address},
        {QStringLiteral("tags"), tags},
        {QStringLiteral("notes"), notes},
    };
}
