#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// The fields a clerk's spreadsheet of customers or products is read into, how a column's
// header is recognised as one of them, and how its cells are read as numbers.
namespace kel::import {

// What a file holds: the customers of the business, or its products.
enum class Kind { Customers, Products };

// Every field an imported row can fill. Customers use the first nine, products the last six
// and Notes.
enum class Field {
    CompanyName,
    ContactPerson,
    Phone,
    Email,
    Address,
    Tags,
    Notes,
    TaxNumber,
    PaymentTerms,
    Code,
    Name,
    Unit,
    Price,
    Currency,
    TaxPercent,
};
constexpr int kFieldCount = static_cast<int>(Field::TaxPercent) + 1;

constexpr int index_of(Field field) {
    return static_cast<int>(field);
}

// The fields of `kind`, in the order the dialog offers them.
const std::vector<Field>& fields_of(Kind kind);
// The field a row of `kind` cannot do without (the company name, the product name).
Field required_field(Kind kind);
// The catalogue key of the field's name, and its English text.
QString field_key(Field field);
QString field_default_text(Field field);
// The longest text the book keeps in the field, in characters.
int max_chars(Field field);
// Whether the field is read as a number (price, tax %, payment terms).
bool is_number(Field field);

// For each column of a file, the field it fills; nothing for a column left out.
using Mapping = std::vector<std::optional<Field>>;

// A header as it is compared: in lower case, without accents, spaces or punctuation
// ("E-Mail Adresse" -> "emailadresse", "Šifra" -> "sifra", "USt-IdNr." -> "ustidnr").
QString folded_header(const QString& header);

// The field each header names, in English or one of the interface's languages (Serbian,
// German, Spanish, Chinese); a header nothing names is left out, and a field named by
// several headers is given to the first of them.
Mapping guess_mapping(Kind kind, const QStringList& headers);

// A number as a clerk writes it: "12.5", "12,5", "1.234,50", "1,234.50", "1 234,50",
// "-3". A single separator is the decimal one; a separator written more than once, or
// before the other one, groups thousands. Nothing for anything else (letters, an
// exponent, a currency sign, two decimal separators, an empty cell).
std::optional<double> parse_number(const QString& text);

}  // namespace kel::import
