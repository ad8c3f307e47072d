#include "core/business_details.h"

#include "storage/sqlite/db_manager.h"
#include "storage/sqlite/order_document_rows.h"

BusinessDetails BusinessDetails::load(DatabaseManager& db) {
    BusinessDetails details;
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
        details.field(i) =
            db.get_setting(QString::fromLatin1(kKeys[i]), QString()).value_or(QString());
    }
    return details;
}

BusinessDetails BusinessDetails::load(SQLite::Database& db) {
    BusinessDetails details;
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
        details.field(i) = read_setting_text(db, QString::fromLatin1(kKeys[i]));
    }
    return details;
}

QString& BusinessDetails::field(std::size_t index) {
    QString* fields[] = {&name, &address, &tax_number, &bank_account, &phone, &email};
    return *fields[index];
}

bool BusinessDetails::is_empty() const {
    return name.isEmpty() && address.isEmpty() && tax_number.isEmpty() && bank_account.isEmpty() &&
           phone.isEmpty() && email.isEmpty();
}
