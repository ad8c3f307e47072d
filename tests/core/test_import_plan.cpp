// How a spreadsheet's columns are recognised and its rows judged before an import: the
// guessed fields, the numbers as clerks write them, each reason a row is refused, how rows
// find the stored records they match, and what each mode makes of a match.
#include <QtTest>

#include "core/import/import_fields.h"
#include "core/import/import_plan.h"
#include "i18n/translations.h"
#include "platform/job_control.h"
#include "support/test_support.h"

using kel::import::Action;
using kel::import::Field;
using kel::import::Kind;
using kel::import::Mode;
using kel::import::Refusal;

// These four types are columns of the data tables below, and QFETCH can only take them out of a
// QVariant once they are declared.
Q_DECLARE_METATYPE(Kind)
Q_DECLARE_METATYPE(Action)
Q_DECLARE_METATYPE(Refusal)
Q_DECLARE_METATYPE(std::optional<double>)

namespace {

// The mapping as field keys, "-" for a column left out.
QStringList keys_of(const kel::import::Mapping& mapping) {
    QStringList keys;
    for (const auto& field : mapping) {
        // One entry per column, in the order of the headers, so an expected list lines up with its
        // headers by position.
        keys << (field ? kel::import::field_key(*field) : QStringLiteral("-"));
    }
    return keys;
}

// Builds a customer as the book would hold it. Fields not passed, such as the address, keep the
// value a fresh record has.
kel::import::StoredRecord stored_customer(long long id, const QString& name, const QString& email,
                                          const QString& tax, const QString& phone = QString()) {
    kel::import::StoredRecord record;
    record.id = id;
    record.values[Field::CompanyName] = name;
    record.values[Field::Email] = email;
    record.values[Field::TaxNumber] = tax;
    record.values[Field::Phone] = phone;
    // Marks all fields as given, the empty ones too: a stored record speaks for its whole content,
    // while a file row speaks only for the cells it fills.
    record.values.given.set();
    return record;
}

// Unit, currency and tax are fixed at kom, EUR and 20 percent, so a test that wants an unchanged
// product must give the same values or leave those columns out.
kel::import::StoredRecord stored_product(long long id, const QString& code, const QString& name,
                                         double price) {
    kel::import::StoredRecord record;
    record.id = id;
    record.values[Field::Code] = code;
    record.values[Field::Name] = name;
    record.values[Field::Unit] = QStringLiteral("kom");
    record.values[Field::Currency] = QStringLiteral("EUR");
    // Price and tax are numbers with members of their own, not texts reached through Field.
    record.values.price = price;
    record.values.tax_percent = 20.0;
    record.values.given.set();
    return record;
}

// Runs make_plan() as an import would, with the mapping guessed from the headers. A header that
// guess_mapping() does not know would drop its column without an error, so the tests must use
// recognised ones.
kel::import::Plan plan(Kind kind, Mode mode, const QStringList& headers,
                       const std::vector<QStringList>& rows,
                       const std::vector<kel::import::StoredRecord>& stored = {}) {
    std::vector<int> source_rows;
    for (std::size_t at = 0; at < rows.size(); ++at) {
        // Row 1 of the file is the header, so rows[0] counts as row 2. The row numbers expected in
        // refusals below rest on this.
        source_rows.push_back(static_cast<int>(at) + 2);
    }
    kel::import::PlanOptions options;
    options.kind = kind;
    options.mode = mode;
    return kel::import::make_plan(options, kel::import::guess_mapping(kind, headers), rows,
                                  source_rows, stored);
}

// "action" or "refused:reason:row" for each row, and the stored key matched where one is.
QStringList outcome(const kel::import::Plan& plan) {
    // Indexed by the numeric value of Action, so the words must stay in the order in which the
    // enum declares its values.
    static const QStringList actions = {"add", "update", "unchanged", "existing", "refused"};
    QStringList lines;
    for (const kel::import::PlanRow& row : plan.rows) {
        QString line = actions[static_cast<int>(row.action)];
        // Zero stands for no stored match, which is why the stored records of the tests have ids
        // from 1 up.
        if (row.stored_id != 0) {
            line += QStringLiteral(" #%1").arg(row.stored_id);
        }
        // Only a duplicate names the earlier row; a row refused for another reason comes out as
        // plain "refused". A duplicate of row 3 gives "refused of row 3".
        if (row.refusal == Refusal::Duplicate) {
            line += QStringLiteral(" of row %1").arg(row.duplicate_of);
        }
        lines << line;
    }
    return lines;
}

}  // namespace

// The tests hand over headers, cells and stored records as plain values, so neither a file nor a
// book is needed to judge a row.
class TestImportPlan : public QObject {
    Q_OBJECT

  private slots:
    // Runs once before the tests. The refusal texts are compared word for word in English, so the
    // language must be fixed first.
    void initTestCase() { set_language(QStringLiteral("en")); }

    void headers_are_recognised_in_the_interface_languages_data() {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QStringList>("headers");
        QTest::addColumn<QStringList>("expected");
        // Case, outer spaces and the hyphen of "e-mail" make no difference to the match.
        QTest::newRow("English, case and spaces")
            << Kind::Customers
            << QStringList{"Company", "CONTACT PERSON", " e-mail ", "VAT ID", "Payment Terms"}
            << QStringList{"company_name", "contact_person", "email", "tax_number",
                           "import_field_payment_terms"};
        QTest::newRow("Serbian with and without accents")
            << Kind::Customers << QStringList{"Naziv", "PIB", "Rok plaćanja", "Napomena", "Adresa"}
            << QStringList{"company_name", "tax_number", "import_field_payment_terms", "notes",
                           "address"};
        // "Kundennummer" fits no field, so its column is left out instead of being forced onto a
        // near one.
        QTest::newRow("German, with the unrecognised left out")
            << Kind::Customers
            << QStringList{"Firma", "USt-IdNr.", "Telefon", "Straße", "Kundennummer"}
            << QStringList{"company_name", "tax_number", "phone", "address", "-"};
        // A field goes to the first column that claims it. "Empresa" and "NIF" have taken the
        // company name and the tax number, so the Chinese headers for the same two fields get
        // none, though they are recognised in the next row.
        QTest::newRow("Spanish and Chinese")
            << Kind::Customers << QStringList{"Empresa", "NIF", "Teléfono", "公司", "税号"}
            << QStringList{"company_name", "tax_number", "phone", "-", "-"};
        QTest::newRow("Chinese alone")
            << Kind::Customers << QStringList{"公司", "联系人", "电话", "邮箱", "税号"}
            << QStringList{"company_name", "contact_person", "phone", "email", "tax_number"};
        // "Naziv" is the company name among customers but the product name here, so the guess
        // depends on the kind.
        QTest::newRow("products: the same word means the kind's field")
            << Kind::Products
            << QStringList{"Šifra", "Naziv", "JM", "Cena", "Valuta", "PDV %", "Napomena"}
            << QStringList{"import_field_code",
                           "import_field_product_name",
                           "unit",
                           "price",
                           "currency",
                           "tax",
                           "notes"};
        // "Einzelpreis" comes first and takes the price; the Spanish and the Chinese word for it
        // are then left out.
        QTest::newRow("products in German, Spanish and Chinese")
            << Kind::Products
            << QStringList{"Artikelnummer", "Bezeichnung", "Einzelpreis", "Währung",
                           "MwSt",          "precio",      "单价"}
            << QStringList{"import_field_code",
                           "import_field_product_name",
                           "price",
                           "currency",
                           "tax",
                           "-",
                           "-"};
    }
    void headers_are_recognised_in_the_interface_languages() {
        QFETCH(Kind, kind);
        QFETCH(QStringList, headers);
        QFETCH(QStringList, expected);
        QCOMPARE(keys_of(kel::import::guess_mapping(kind, headers)), expected);
    }

    void numbers_are_read_as_clerks_write_them_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<double>>("expected");
        const std::optional<double> none;
        QTest::newRow("point") << "12.5" << std::optional<double>(12.5);
        QTest::newRow("comma") << "12,5" << std::optional<double>(12.5);
        // With both marks present the last one is the decimal mark, so this row and the next give
        // the same 1234.5.
        QTest::newRow("European grouping") << "1.234,50" << std::optional<double>(1234.5);
        QTest::newRow("English grouping") << "1,234.50" << std::optional<double>(1234.5);
        QTest::newRow("grouped by spaces") << "1 234 567,5" << std::optional<double>(1234567.5);
        // A mark that occurs more than once can only separate groups, so no decimals are read
        // here.
        QTest::newRow("several group marks") << "1.234.567" << std::optional<double>(1234567.0);
        QTest::newRow("sign and spaces around") << " -3 " << std::optional<double>(-3.0);
        // The comma stands on both sides of the point, so neither mark can be the decimal one and
        // the text is refused, not guessed at.
        QTest::newRow("two decimal marks") << "1,234,5.6,7" << none;
        QTest::newRow("letters") << "12abc" << none;
        QTest::newRow("currency sign") << "12,50 €" << none;
        // Common number parsers would read this as 100000; in a cell it is taken as a mistake.
        QTest::newRow("exponent") << "1e5" << none;
        // Two points make the point a group mark, and the group after the last one is empty.
        QTest::newRow("group mark at the end") << "1.234." << none;
        QTest::newRow("only a sign") << "-" << none;
    }
    void numbers_are_read_as_clerks_write_them() {
        QFETCH(QString, text);
        QFETCH(std::optional<double>, expected);
        // The expected values are whole or end in one half, which a double holds exactly, so plain
        // equality is enough.
        QCOMPARE(kel::import::parse_number(text), expected);
    }

    void each_refusal_names_its_reason_data() {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QStringList>("cells");
        QTest::addColumn<Refusal>("refusal");
        QTest::addColumn<QString>("text");
        // Customers: Company, Email, Payment terms. Products: Code, Name, Price, Currency, Tax.
        QTest::newRow("missing company name")
            << Kind::Customers << QStringList{"  ", "a@x.rs", "30"} << Refusal::MissingName
            << "Company Name is empty";
        QTest::newRow("terms not a number")
            << Kind::Customers << QStringList{"Acme", "", "thirty"} << Refusal::BadNumber
            << "Payment terms (days): \"thirty\" is not a number";
        // With the comma as decimal mark this is the number 30.5, so it passes the number check
        // and fails the one for whole days.
        QTest::newRow("terms not whole")
            << Kind::Customers << QStringList{"Acme", "", "30,5"} << Refusal::NotWhole
            << "Payment terms (days): \"30,5\" is not a whole number of days";
        // The text shows the number that was read, without quotes; the texts for unreadable
        // numbers quote the cell instead.
        QTest::newRow("terms past a year")
            << Kind::Customers << QStringList{"Acme", "", "400"} << Refusal::OutOfRange
            << "Payment terms (days): 400 is outside 0–365";
        // One character past the limit of 200.
        QTest::newRow("company name too long")
            << Kind::Customers << QStringList{QString(201, QLatin1Char('x')), "", ""}
            << Refusal::TooLong << "Company Name is longer than 200 characters";
        QTest::newRow("missing product name")
            << Kind::Products << QStringList{"A-1", "", "10", "EUR", "20"} << Refusal::MissingName
            << "Product name is empty";
        // The second character is the letter O, not a zero.
        QTest::newRow("bad price")
            << Kind::Products << QStringList{"A-1", "Bolt", "1O,50", "EUR", "20"}
            << Refusal::BadNumber << "Price: \"1O,50\" is not a number";
        // A minus sign is read, so -5 is a number and fails only on its range.
        QTest::newRow("negative tax")
            << Kind::Products << QStringList{"A-1", "Bolt", "10", "EUR", "-5"}
            << Refusal::OutOfRange << "Tax (%): -5 is outside 0–100";
        // The text lists the known currencies, so this expectation has to change along with that
        // list.
        QTest::newRow("unknown currency")
            << Kind::Products << QStringList{"A-1", "Bolt", "10", "XYZ", "20"}
            << Refusal::UnknownCurrency
            << "\"XYZ\" is not a currency the program knows (RSD, EUR, USD, GBP, CHF, CNY, "
               "JPY, CAD, AUD, SEK)";
        // The only row with a sixth cell. The other product rows stop before the Unit column, and
        // a missing cell is no reason for refusal.
        QTest::newRow("unit too long")
            << Kind::Products << QStringList{"A-1", "Bolt", "10", "EUR", "20", QString(21, 'u')}
            << Refusal::TooLong << "Unit is longer than 20 characters";
    }
    void each_refusal_names_its_reason() {
        QFETCH(Kind, kind);
        QFETCH(QStringList, cells);
        QFETCH(Refusal, refusal);
        QFETCH(QString, text);
        const QStringList headers =
            kind == Kind::Customers
                ? QStringList{"Company", "Email", "Payment terms"}
                : QStringList{"Code", "Name", "Price", "Currency", "Tax", "Unit"};
        // No stored records are passed and there is a single row, so the refusal can come only
        // from the row's own cells.
        const kel::import::Plan result = plan(kind, Mode::AddOnly, headers, {cells});
        QCOMPARE(result.rows[0].action, Action::Refused);
        QCOMPARE(result.rows[0].refusal, refusal);
        QCOMPARE(kel::import::refusal_text(result.rows[0]), text);
        QCOMPARE(result.counts.refused, 1);
        QCOMPARE(result.counts.added, 0);
    }

    void a_new_product_takes_the_defaults_and_its_cells_as_read() {
        // The zero character is joined in separately, as it would end a plain C string. The first
        // row also carries a trailing space, a grouped price and a currency in small letters; the
        // second leaves price and currency empty.
        const kel::import::Plan result = plan(
            Kind::Products, Mode::AddOnly, {"Name", "Price", "Currency", "Tax"},
            {{QStringLiteral("Bo") + QChar(u'\0') + QStringLiteral("lt "), "1.234,50", "usd", ""},
             {"Nut", "", "", "10"}});
        QCOMPARE(outcome(result), (QStringList{"add", "add"}));
        const kel::import::Record& bolt = result.rows[0].record;
        // A zero character a crafted file holds is dropped, as the server book refuses it.
        QCOMPARE(bolt[Field::Name], QStringLiteral("Bolt"));
        QCOMPARE(bolt.price, std::optional<double>(1234.5));
        QCOMPARE(bolt[Field::Currency], QStringLiteral("USD"));
        QCOMPARE(bolt[Field::Unit], QStringLiteral("kom"));
        // An empty tax cell becomes 0, not the 20 percent that stored_product() uses.
        QCOMPARE(bolt.tax_percent, std::optional<double>(0.0));
        const kel::import::Record& nut = result.rows[1].record;
        QCOMPARE(nut.price, std::optional<double>(0.0));
        QCOMPARE(nut[Field::Currency], QStringLiteral("EUR"));
        QCOMPARE(nut.tax_percent, std::optional<double>(10.0));
    }

    void customers_match_by_tax_number_then_email_then_name() {
        const std::vector<kel::import::StoredRecord> stored = {
            stored_customer(1, "Acme", "info@acme.rs", "RS100"),
            stored_customer(2, "Beta", "office@beta.rs", ""),
            stored_customer(3, "Gama", "", ""),
            stored_customer(4, "Delta", "d@delta.rs", "RS400"),
        };
        // A tax number outranks the rest. "rs 100" finds RS100 in spite of a new name and e-mail,
        // and RS999 against RS400 rules Delta out though both e-mail and name agree. Beta has no
        // tax number on either side, so the e-mail decides.
        const kel::import::Plan result = plan(
            Kind::Customers, Mode::AddOnly, {"Company", "Email", "PIB"},
            {
                {"Acme Renamed", "new@acme.rs", "rs 100"},  // tax number, spaces and case aside
                {"Beta Inc", "OFFICE@Beta.rs", ""},         // e-mail in another case
                {"Gama", "", ""},                           // the exact name
                {"gama", "", ""},                           // another case of it is another firm
                {"Delta", "d@delta.rs", "RS999"},           // same e-mail, another tax number
            },
            stored);
        QCOMPARE(outcome(result),
                 (QStringList{"existing #1", "existing #2", "existing #3", "add", "add"}));
        QCOMPARE(result.counts.existing, 3);
        QCOMPARE(result.counts.added, 2);
    }

    void products_match_by_code_then_name() {
        const std::vector<kel::import::StoredRecord> stored = {
            stored_product(1, "A-1", "Bolt", 1.0),
            stored_product(2, "", "Nut", 2.0),
            stored_product(3, "C-3", "Washer", 3.0),
        };
        // The rows count as 2 to 5. Code A-1 matches in spite of the new name. The stored Nut has
        // no code, so "N-2" does not contradict it and the name still matches, but row 3 has
        // claimed it already.
        const kel::import::Plan result =
            plan(Kind::Products, Mode::AddOnly, {"Code", "Name"},
                 {{"A-1", "Bolt M8"}, {"", "Nut"}, {"N-2", "Nut"}, {"C-9", "Washer"}}, stored);
        // "N-2 Nut" is the second row claiming the stored Nut; "C-9 Washer" has another code
        // than the stored Washer, so it is another product.
        QCOMPARE(outcome(result),
                 (QStringList{"existing #1", "existing #2", "refused of row 3", "add"}));
    }

    void a_later_row_for_the_same_record_is_refused_naming_the_earlier_row() {
        const std::vector<kel::import::StoredRecord> stored = {
            stored_customer(7, "Acme", "info@acme.rs", "RS100")};
        // The rows count as 2 to 6. Row 5 is caught through the e-mail of the stored Acme, which
        // row 3 matched by tax number without giving an e-mail itself. So a later row is compared
        // with the record behind an earlier row, not just with that row's cells.
        const kel::import::Plan result =
            plan(Kind::Customers, Mode::AddAndUpdate, {"Company", "Email", "PIB"},
                 {
                     {"New Firm", "x@new.rs", ""},
                     {"Acme", "", "RS100"},
                     {"New Firm", "", ""},           // the new firm again, by name
                     {"Other", "INFO@acme.rs", ""},  // the stored Acme again, by its e-mail
                     {"Third", "X@NEW.RS", ""},      // the new firm again, by e-mail
                 },
                 stored);
        // Row 3 gives nothing that differs from the stored Acme, so it is unchanged even in update
        // mode; its empty e-mail does not erase the stored one.
        QCOMPARE(outcome(result), (QStringList{"add", "unchanged #7", "refused of row 2",
                                               "refused of row 3", "refused of row 2"}));
        QCOMPARE(kel::import::refusal_text(result.rows[2]),
                 QStringLiteral("The same record as row 2 of the file"));
    }

    void add_only_leaves_matches_and_add_and_update_changes_only_given_fields() {
        const std::vector<kel::import::StoredRecord> stored = {
            stored_customer(1, "Acme", "info@acme.rs", "RS100", "011 111"),
            stored_customer(2, "Beta", "office@beta.rs", "", "021 222"),
        };
        const std::vector<QStringList> rows = {
            {"Acme", "RS100", "011 999", "Acme Street 1"},  // a new phone and an address
            {"Beta", "", "021 222", ""},                    // as stored; empty cells say nothing
            {"Nova", "", "", ""},
        };
        const QStringList headers = {"Company", "PIB", "Phone", "Address"};

        // The new phone is ignored in this mode: a match is reported as existing whether or not
        // its cells differ.
        const kel::import::Plan add_only =
            plan(Kind::Customers, Mode::AddOnly, headers, rows, stored);
        QCOMPARE(outcome(add_only), (QStringList{"existing #1", "existing #2", "add"}));

        const kel::import::Plan update =
            plan(Kind::Customers, Mode::AddAndUpdate, headers, rows, stored);
        QCOMPARE(outcome(update), (QStringList{"update #1", "unchanged #2", "add"}));
        QCOMPARE(update.counts.updated, 1);
        QCOMPARE(update.counts.unchanged, 1);
        // The planned record is the stored one with the given cells laid over it, ready to be
        // written whole.
        const kel::import::Record& acme = update.rows[0].record;
        QCOMPARE(acme[Field::Phone], QStringLiteral("011 999"));
        QCOMPARE(acme[Field::Address], QStringLiteral("Acme Street 1"));
        // The stored fields the file does not give are kept.
        QCOMPARE(acme[Field::Email], QStringLiteral("info@acme.rs"));
    }

    void a_product_price_written_differently_is_unchanged() {
        const std::vector<kel::import::StoredRecord> stored = {
            stored_product(1, "A-1", "Bolt", 1234.5)};
        // Prices are compared as numbers: "1.234,50" reads as 1234.5, the stored value. The tax
        // cell equals the fixed 20 percent, and unit and currency are not in the file, so nothing
        // is left to update.
        const kel::import::Plan result =
            plan(Kind::Products, Mode::AddAndUpdate, {"Code", "Name", "Price", "Tax"},
                 {{"A-1", "Bolt", "1.234,50", "20"}}, stored);
        QCOMPARE(outcome(result), (QStringList{"unchanged #1"}));
    }

    void cancelling_the_plan_stops_it() {
        // Asks to stop from the first look on, so a plan of one row is already enough to see the
        // exception.
        struct Cancelled : kel::JobControl {
            void report(qint64, qint64) override {}
            bool cancelled() const override { return true; }
        } control;
        kel::import::PlanOptions options;
        QVERIFY_THROWS_EXCEPTION(
            kel::JobCancelled,
            kel::import::make_plan(options, {Field::CompanyName}, {{"Acme"}}, {2}, {}, &control));
    }
};

QTEST_GUILESS_MAIN(TestImportPlan)
#include "test_import_plan.moc"
