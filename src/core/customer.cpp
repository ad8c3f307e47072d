#include "core/customer.h"

#include "storage/sqlite/row_reader.h"

Customer Customer::from_row(SQLite::Statement& row) {
    using namespace kel::row;
    Customer customer;
    customer.customer_id = strict_id(row, "customer_id");
    customer.company_name = text_or(row, "company_name", QString());
    customer.contact_person = text_or(row, "contact_person", QString());
    customer.phone = text_or(row, "phone", QString());
    customer.email = text_or(row, "email", QString());
    customer.address = text_or(row, "address", QString());
    customer.tags = text_or(row, "tags", QString());
    customer.notes = text_or(row, "notes", QString());
    customer.created_at = date_time(row, "created_at");
    customer.updated_at = date_time(row, "updated_at");
    return customer;
}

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
