/*
 * Recognises which column of a customer or product spreadsheet fills which field, and reads number
 * cells written in several national styles. One table, indexed by Field, gives the small look-ups
 * each field's key, English label and length cap. Two word lists, one per kind, are folded the
 * same way as the headers, turned into hash indexes on the first guess, and then matched exactly.
 * Number reading settles the roles of comma and dot from how often and where they stand, then
 * rewrites the text in one plain form for Decimal.
 */
#include "core/import/import_fields.h"

#include <QHash>
#include <array>
#include <string>

#include "platform/decimal.h"

namespace kel::import {
namespace {

// One row per Field, in enum order. A Field inserted before TaxPercent without its row still
// compiles, since the array is sized by kFieldCount: later fields would take the wrong row and the
// last one would get null texts and a cap of 0.
struct FieldInfo {
    const char* key;
    const char* english;
    int max_chars;
};

// Indexed by Field. The caps are the lengths the book's forms and lists are made for: a
// name a line long, a phone number, an address of a few lines, notes of a page.
constexpr std::array<FieldInfo, kFieldCount> kFields = {{
    {"company_name", "Company Name", 200},
    {"contact_person", "Contact Person", 200},
    {"phone", "Phone", 50},
    {"email", "Email", 254},
    {"address", "Address", 500},
    {"tags", "Tags", 200},
    {"notes", "Notes", 5000},
    {"tax_number", "Tax number", 50},
    {"import_field_payment_terms", "Payment terms (days)", 10},
    {"import_field_code", "Product code", 64},
    {"import_field_product_name", "Product name", 200},
    {"unit", "Unit", 20},
    {"price", "Price", 40},
    {"currency", "Currency", 3},
    {"tax", "Tax (%)", 40},
}};

// The words a header may use for each field, folded (folded_header). English first, then
// Serbian (Latin and Cyrillic), German, Spanish and Chinese.
struct Words {
    Field field;
    std::vector<const char*> words;
};

// The position of the Notes entry matters: product_words() copies its words from index 6, so an
// entry put in before it would give products the wrong words for Notes. A word listed under two
// fields would go to the later entry, because the index overwrites on insert.
const std::vector<Words>& customer_words() {
    static const std::vector<Words> words = {
        {Field::CompanyName,
         {"company",      "companyname",  "company name", "firm",       "business",
          "customer",     "customername", "client",       "clientname", "organisation",
          "organization", "name",         "firma",        "nazivfirme", "naziv",
          "kupac",        "klijent",      "preduzece",    "kompanija",  "nazivkupca",
          "фирма",        "назив",        "купац",        "предузеће",  "firmenname",
          "unternehmen",  "kunde",        "kundenname",   "empresa",    "nombreempresa",
          "cliente",      "razonsocial",  "nombre",       "公司",       "公司名称",
          "客户",         "客户名称",     "名称",         "单位名称",   "企业名称"}},
        {Field::ContactPerson,
         {"contact", "contactperson", "contactname", "kontakt", "kontaktosoba", "osoba",
          "osobazakontakt", "контакт", "контактособа", "ansprechpartner", "ansprechperson",
          "kontaktperson", "contacto", "personadecontacto", "personacontacto", "联系人",
          "联系人姓名"}},
        {Field::Phone, {"phone",   "phonenumber",  "telephone", "tel",   "mobile",  "mobilephone",
                        "telefon", "brojtelefona", "mobilni",   "mob",   "телефон", "telefonnummer",
                        "handy",   "mobil",        "telefono",  "movil", "celular", "电话",
                        "手机",    "联系电话",     "电话号码"}},
        {Field::Email,
         {"email", "emailaddress", "mail", "eposta", "emailadresa", "imejl", "мејл", "епошта",
          "emailadresse", "correo", "correoelectronico", "邮箱", "电子邮件", "电子邮箱", "邮件"}},
        {Field::Address,
         {"address", "streetaddress", "street", "adresa", "ulica", "sediste", "адреса", "anschrift",
          "adresse", "strasse", "direccion", "domicilio", "地址", "详细地址"}},
        {Field::Tags,
         {"tags", "tag", "labels", "label", "category", "oznake", "oznaka", "tagovi", "kategorija",
          "ознаке", "schlagworte", "schlagworter", "etiketten", "kategorie", "etiquetas",
          "etiqueta", "categoria", "标签", "类别"}},
        {Field::Notes,
         {"notes",       "note",    "comment",     "comments", "remarks",   "napomena",
          "napomene",    "beleske", "komentar",    "напомена", "bemerkung", "bemerkungen",
          "notiz",       "notizen", "anmerkungen", "notas",    "nota",      "observaciones",
          "comentarios", "备注",    "注释",        "说明"}},
        {Field::TaxNumber,
         {"taxnumber",
          "taxid",
          "taxno",
          "vatid",
          "vat",
          "vatnumber",
          "vatno",
          "vatregno",
          "tin",
          "pib",
          "poreskiidentifikacionibroj",
          "poreskibroj",
          "pdvbroj",
          "пиб",
          "ustidnr",
          "ustid",
          "ustidnummer",
          "umsatzsteuerid",
          "steuernummer",
          "steuernr",
          "nif",
          "cif",
          "nifcif",
          "numerofiscal",
          "税号",
          "纳税人识别号",
          "税务登记号",
          "统一社会信用代码"}},
        {Field::PaymentTerms,
         {"paymentterms",
          "paymenttermsdays",
          "terms",
          "termsdays",
          "paymentdays",
          "netdays",
          "daystopay",
          "rokplacanja",
          "rokplacanjadana",
          "rokzaplacanje",
          "dana",
          "рокплаћања",
          "zahlungsziel",
          "zahlungszieltage",
          "zahlungsfrist",
          "zahlungsbedingungen",
          "plazodepago",
          "plazo",
          "diasdepago",
          "condicionesdepago",
          "付款期限",
          "账期",
          "付款条件",
          "付款天数"}},
    };
    return words;
}

// Kept apart from the customer words because one header can mean different things: "vat" is a
// customer's tax number but a product's tax rate, and "name" is a company in one and an article in
// the other.
const std::vector<Words>& product_words() {
    static const std::vector<Words> words = {
        {Field::Code,
         {"code",
          "productcode",
          "itemcode",
          "sku",
          "articlenumber",
          "articleno",
          "artno",
          "partnumber",
          "partno",
          "sifra",
          "sifraproizvoda",
          "sifraartikla",
          "sifrarobe",
          "šifra",
          "шифра",
          "artikelnummer",
          "artikelnr",
          "artnr",
          "produktcode",
          "codigo",
          "codigodeproducto",
          "referencia",
          "ref",
          "编码",
          "代码",
          "产品编码",
          "货号",
          "商品编码",
          "物料编码"}},
        {Field::Name,
         {"name",
          "productname",
          "product",
          "item",
          "itemname",
          "article",
          "description",
          "naziv",
          "nazivproizvoda",
          "nazivartikla",
          "proizvod",
          "artikal",
          "roba",
          "opis",
          "назив",
          "производ",
          "артикал",
          "bezeichnung",
          "produkt",
          "produktname",
          "artikel",
          "artikelname",
          "artikelbezeichnung",
          "beschreibung",
          "nombre",
          "producto",
          "nombredelproducto",
          "articulo",
          "descripcion",
          "名称",
          "产品名称",
          "产品",
          "品名",
          "商品名称",
          "商品"}},
        {Field::Unit,
         {"unit", "uom", "unitofmeasure", "units", "jedinica", "jedinicamere", "jm", "jmj",
          "јединица", "јединицамере", "einheit", "mengeneinheit", "me", "unidad", "unidaddemedida",
          "单位", "计量单位"}},
        {Field::Price,
         {"price", "unitprice", "netprice", "cena", "cijena", "jedinicnacena", "prodajnacena",
          "цена", "preis", "einzelpreis", "stuckpreis", "nettopreis", "verkaufspreis", "precio",
          "preciounitario", "价格", "单价", "售价"}},
        {Field::Currency,
         {"currency", "curr", "valuta", "валута", "wahrung", "moneda", "divisa", "币种", "货币"}},
        {Field::TaxPercent, {"tax",        "taxpercent", "taxrate",   "vat",      "vatrate",
                             "vatpercent", "pdv",        "stopapdv",  "porez",    "poreskastopa",
                             "пдв",        "mwst",       "mwstsatz",  "ust",      "steuersatz",
                             "steuer",     "iva",        "tipodeiva", "impuesto", "税率",
                             "增值税",     "税"}},
        {Field::Notes, customer_words()[6].words},
    };
    return words;
}

}  // namespace

// Both lists are static, so the returned reference stays valid and make_plan can hold it through
// its whole run. Notes is the one field in both.
const std::vector<Field>& fields_of(Kind kind) {
    static const std::vector<Field> customers = {
        Field::CompanyName, Field::ContactPerson, Field::Phone,
        Field::Email,       Field::Address,       Field::Tags,
        Field::Notes,       Field::TaxNumber,     Field::PaymentTerms};
    static const std::vector<Field> products = {Field::Code,  Field::Name,     Field::Unit,
                                                Field::Price, Field::Currency, Field::TaxPercent,
                                                Field::Notes};
    return kind == Kind::Customers ? customers : products;
}

Field required_field(Kind kind) {
    return kind == Kind::Customers ? Field::CompanyName : Field::Name;
}

QString field_key(Field field) {
    return QString::fromLatin1(kFields[static_cast<std::size_t>(index_of(field))].key);
}

QString field_default_text(Field field) {
    return QString::fromLatin1(kFields[static_cast<std::size_t>(index_of(field))].english);
}

int max_chars(Field field) {
    return kFields[static_cast<std::size_t>(index_of(field))].max_chars;
}

// Decides in read_cells whether a cell goes through parse_number. TaxNumber is not among these
// fields: as text it keeps its letters and leading zeros.
bool is_number(Field field) {
    return field == Field::Price || field == Field::TaxPercent || field == Field::PaymentTerms;
}

QString folded_header(const QString& header) {
    // Accents come apart from their letters in the decomposed form and are dropped with
    // every other mark, space and sign; the letters that do not come apart are spelled out.
    const QString decomposed = header.normalized(QString::NormalizationForm_KD).toCaseFolded();
    // Example: "Straße Nr. 5" becomes "strassenr5". A header of signs only, such as "#", becomes
    // empty text.
    QString folded;
    folded.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c == QChar(0x00DF)) {  // ß
            folded += QStringLiteral("ss");
        } else if (c == QChar(0x0111)) {  // đ
            // The stroke of đ is part of the letter, not a separate mark, so the decomposition
            // leaves it whole; a capital Đ arrives here already folded to it.
            folded += QStringLiteral("dj");
        } else if (c.isLetterOrNumber()) {
            // Combining marks are neither letters nor numbers, so this test is what drops the
            // accents: "š" arrives as "s" plus a caron and leaves as "s".
            folded += c;
        }
    }
    return folded;
}

// Both indexes are built on the first call, whatever the kind, and kept for the life of the
// program. Headers are taken from left to right: with "Name" and "Company" in a customer file, the
// first fills CompanyName and the second is left out rather than moved to another field.
Mapping guess_mapping(Kind kind, const QStringList& headers) {
    static const auto index_words = [](const std::vector<Words>& table) {
        QHash<QString, Field> index;
        for (const Words& entry : table) {
            for (const char* word : entry.words) {
                // The tables are written folded already; folding again keeps a slip harmless.
                index.insert(folded_header(QString::fromUtf8(word)), entry.field);
            }
        }
        return index;
    };
    static const QHash<QString, Field> customers = index_words(customer_words());
    static const QHash<QString, Field> products = index_words(product_words());
    const QHash<QString, Field>& index = kind == Kind::Customers ? customers : products;

    Mapping mapping(static_cast<std::size_t>(headers.size()));
    std::array<bool, kFieldCount> taken{};
    for (qsizetype column = 0; column < headers.size(); ++column) {
        const auto found = index.constFind(folded_header(headers[column]));
        // A blank header folds to empty text, which no word in the tables does, so it falls out
        // here too. The end test must come first, since the end iterator may not be read.
        if (found == index.constEnd() || taken[static_cast<std::size_t>(index_of(*found))]) {
            continue;
        }
        taken[static_cast<std::size_t>(index_of(*found))] = true;
        mapping[static_cast<std::size_t>(column)] = *found;
    }
    return mapping;
}

// Works in two passes: the first strips what only groups, the second copies the digits into plain
// ASCII with at most one dot. Between them the separators get their roles. In "1.234,50" the comma
// stands last, so it is the decimal sign and the dot a group mark, giving "1234.50" and so 1234.5.
std::optional<double> parse_number(const QString& text) {
    // Spaces, no-break spaces and apostrophes only group thousands.
    QString plain;
    plain.reserve(text.size());
    for (const QChar c : text) {
        if (!c.isSpace() && c != QChar(0x00A0) && c != QChar(0x202F) && c != QLatin1Char('\'')) {
            plain += c;
        }
    }
    if (plain.isEmpty()) {
        return std::nullopt;
    }
    const qsizetype last_comma = plain.lastIndexOf(QLatin1Char(','));
    const qsizetype last_dot = plain.lastIndexOf(QLatin1Char('.'));
    const qsizetype commas = plain.count(QLatin1Char(','));
    const qsizetype dots = plain.count(QLatin1Char('.'));
    // A separator written once, with no other kind present, is decimal, so "1,234" reads as 1.234,
    // while "1.234.567" has two dots and reads as 1234567. With neither separator both roles stay
    // null, which the loop tests before comparing.
    QChar decimal;
    QChar grouping;
    if (commas > 0 && dots > 0) {
        // The later one is the decimal separator and is written once.
        decimal = last_comma > last_dot ? QLatin1Char(',') : QLatin1Char('.');
        grouping = last_comma > last_dot ? QLatin1Char('.') : QLatin1Char(',');
        if (plain.count(decimal) != 1) {
            return std::nullopt;
        }
    } else if (commas > 0) {
        (commas == 1 ? decimal : grouping) = QLatin1Char(',');
    } else if (dots > 0) {
        (dots == 1 ? decimal : grouping) = QLatin1Char('.');
    }
    std::string digits;
    digits.reserve(static_cast<std::size_t>(plain.size()));
    bool seen_digit = false;
    for (qsizetype at = 0; at < plain.size(); ++at) {
        const QChar c = plain[at];
        // Tested against ASCII rather than with isDigit(), because the cast to char would garble
        // digits of other scripts; those fall through to the refusal.
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            digits += static_cast<char>(c.unicode());
            seen_digit = true;
        } else if (c == QLatin1Char('-') && at == 0) {
            // A sign counts only at the very start, so "5-" and "1-2" are refused; "- 3" passes,
            // as its space is already gone.
            digits += '-';
        } else if (c == QLatin1Char('+') && at == 0) {
            // A plus sign says nothing more than no sign.
        } else if (!grouping.isNull() && c == grouping) {
            // A group mark stands between digits.
            if (!seen_digit || at + 1 >= plain.size() || !plain[at + 1].isDigit()) {
                // "1..234" and ".123.456" end here, and so does "1.234.", where the size test also
                // keeps plain[at + 1] within bounds.
                return std::nullopt;
            }
        } else if (!decimal.isNull() && c == decimal) {
            digits += '.';
        } else {
            return std::nullopt;
        }
    }
    // Signs and separators alone, such as "-" or ",", get this far without a digit.
    if (!seen_digit) {
        return std::nullopt;
    }
    // A std::exception from the conversion becomes "no number", so one odd cell refuses its row
    // and the rest of the plan goes on.
    try {
        return Decimal::from_string(digits).to_double();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace kel::import
