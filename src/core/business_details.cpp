/*
 * Fills the seller's block by walking kKeys and writing each setting into the field at the same
 * index.
 */
#include "core/business_details.h"

BusinessDetails BusinessDetails::from_settings(
    const std::function<QString(const QString& key)>& setting) {
    BusinessDetails details;
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
        details.field(i) = setting(QString::fromLatin1(kKeys[i]));
    }
    return details;
}

QString& BusinessDetails::field(std::size_t index) {
    // Must follow the order of kKeys; index is not checked, so it has to be below 6.
    QString* fields[] = {&name, &address, &tax_number, &bank_account, &phone, &email};
    return *fields[index];
}

bool BusinessDetails::is_empty() const {
    return name.isEmpty() && address.isEmpty() && tax_number.isEmpty() && bank_account.isEmpty() &&
           phone.isEmpty() && email.isEmpty();
}
