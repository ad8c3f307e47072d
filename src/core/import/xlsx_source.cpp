/*
 * Turns one worksheet of an XLSX workbook into a SourceTable. read_xlsx() opens the archive,
 * find_parts() follows its relationships to the workbook, the chosen worksheet, the shared texts
 * and the styles, and SheetReader then streams the worksheet's XML token by token. Shared texts
 * and date styles are loaded whole before the first cell, because cells refer to them by index.
 * Cells gather into a row and rows into the table, the first row with text becoming the headers.
 * Damage found on the way is thrown as a small internal type and leaves read_xlsx() as a
 * SourceError.
 */
#include "core/import/xlsx_source.h"

#include <QDate>
#include <QDir>
#include <QHash>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <cmath>
#include <set>
#include <vector>

#include "core/import/zip_archive.h"

namespace kel::import {

namespace {

// How often (in rows) the reader reports progress and looks for a cancel.
constexpr int kCheckEvery = 1024;
// The columns of a worksheet (A to XFD) and its rows.
constexpr int kMaxColumns = 16384;
// A higher row number counts as damage, which also keeps the counting up of row_number_ far below
// the limit of int.
constexpr int kMaxSheetRows = 1048576;

// The workbook cannot be read as one; the caller turns it into the user's message.
struct Damaged {
    // Names the check that failed; read_xlsx() drops it and reports the general message for a
    // damaged file.
    const char* why;
};

// The file name goes in front of the other arguments: "a.xlsx" with {"3"} gives {"a.xlsx", "3"}.
// It never returns, so callers such as read_xlsx() need no return value after it.
[[noreturn]] void refuse(const char* key, const QString& name, QStringList more = {}) {
    more.prepend(name);
    throw SourceError(QString::fromLatin1(key), more);
}

// XML read from a member of the archive piece by piece, so a large worksheet is never held in
// memory whole.
class XmlFeed {
  public:
    // The member is opened at once, so a missing one throws here and not at the first next().
    XmlFeed(const ZipArchive& archive, const QString& member) : reader_(archive.open(member)) {}

    // The next token; throws Damaged for XML that is not well-formed or ends early.
    QXmlStreamReader::TokenType next() {
        // The parser starts with no data, so its first readNext() fails as premature and fetches
        // the first piece.
        for (;;) {
            const auto token = xml.readNext();
            if (token != QXmlStreamReader::Invalid) {
                return token;
            }
            // A premature end is the one error that more data can mend; the parser then goes on
            // where it stopped. When the reader is at its end too, the XML is cut short and counts
            // as damage.
            if (xml.error() == QXmlStreamReader::PrematureEndOfDocumentError &&
                !reader_->at_end()) {
                // The reader compares the check sum with its last piece, so a corrupt member can
                // throw here after much of it has been parsed.
                xml.addData(reader_->next());
                continue;
            }
            throw Damaged{"a part of the workbook is not well-formed XML"};
        }
    }
    // Whether the document has been read to its end.
    bool done() const { return xml.tokenType() == QXmlStreamReader::EndDocument; }
    const ZipArchive::Reader& reader() const { return *reader_; }

    // Names and texts taken from it are views good only until the next token; whatever is kept
    // longer must be copied into a QString.
    QXmlStreamReader xml;

  private:
    // Reads straight from the archive's bytes, which must therefore outlive the feed.
    std::unique_ptr<ZipArchive::Reader> reader_;
};

// A workbook writes characters XML cannot hold as "_xHHHH_"; "_x005F_" escapes an underscore
// that would otherwise start such a form.
QString unescape(const QString& text) {
    // Few texts hold an escape, so the others skip the regular expression.
    if (!text.contains(QStringLiteral("_x"))) {
        return text;
    }
    // Matches do not overlap, which is what makes the escaped underscore work: in "_x005F_x000D_"
    // the first seven characters give "_", and the rest, "x000D_", has lost the underscore it
    // would need to match, so the result is the literal "_x000D_".
    static const QRegularExpression escape(QStringLiteral("_x([0-9A-Fa-f]{4})_"));
    QString out;
    qsizetype at = 0;
    for (auto it = escape.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        out += QStringView(text).mid(at, match.capturedStart() - at);
        // Four hex digits fit one UTF-16 unit, so the conversion cannot fail; a surrogate pair
        // written as two escapes joins up again in the output.
        out += QChar(static_cast<char16_t>(match.captured(1).toUShort(nullptr, 16)));
        at = match.capturedEnd();
    }
    out += QStringView(text).mid(at);
    return out;
}

struct Relationship {
    // The full type URI; target_of() compares only its last segment.
    QString type;
    // A path from the root of the archive without a leading slash, the form ZipArchive looks
    // members up by.
    QString target;
};

// The relationships of a part: from _rels/<part>.rels beside it, targets made paths within
// the archive.
QHash<QString, Relationship> relationships(const ZipArchive& archive, const QString& part) {
    // For "xl/workbook.xml" the folder is "xl" and the result "xl/_rels/workbook.xml.rels". An
    // empty part stands for the archive itself and gives "_rels/.rels".
    const qsizetype slash = part.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QString() : part.left(slash);
    const QString rels = (folder.isEmpty() ? QString() : folder + QLatin1Char('/')) +
                         QStringLiteral("_rels/") + part.mid(slash + 1) + QStringLiteral(".rels");
    QHash<QString, Relationship> found;
    // A part without relationships is no error here; find_parts() decides what it can do without.
    if (!archive.contains(rels)) {
        return found;
    }
    XmlFeed feed(archive, rels);
    while (!feed.done()) {
        if (feed.next() == QXmlStreamReader::StartElement &&
            feed.xml.name() == QStringLiteral("Relationship")) {
            const auto attributes = feed.xml.attributes();
            // An external target lies outside the archive, so it must not be taken for a member's
            // path.
            if (attributes.value(QStringLiteral("TargetMode")) == QStringLiteral("External")) {
                continue;
            }
            QString target = attributes.value(QStringLiteral("Target")).toString();
            // A leading slash means the archive's root, anything else is relative to the part's
            // folder: from "xl", "worksheets/sheet1.xml" becomes "xl/worksheets/sheet1.xml" and
            // "../a.xml" becomes "a.xml".
            target = target.startsWith(QLatin1Char('/'))
                         ? target.mid(1)
                         : QDir::cleanPath(folder.isEmpty() ? target
                                                            : folder + QLatin1Char('/') + target);
            // Should an Id occur twice, the later one replaces the earlier.
            found.insert(attributes.value(QStringLiteral("Id")).toString(),
                         {attributes.value(QStringLiteral("Type")).toString(), target});
        }
    }
    return found;
}

// The part a relationship of this kind (the end of its type) points to, or "" when none.
QString target_of(const QHash<QString, Relationship>& rels, const QString& kind) {
    // The hash has no fixed order, so with several relationships of one kind any of them may be
    // returned. The slash in the comparison keeps "styles" from matching a longer name that merely
    // ends in it.
    for (const Relationship& rel : rels) {
        if (rel.type.endsWith(QLatin1Char('/') + kind)) {
            return rel.target;
        }
    }
    return {};
}

// Whether a number format shows a date: one of the built-in date formats, or a format of its
// own with a day or a year in it (outside quoted text, escaped characters and [brackets]).
bool is_date_format(int id, const QString& code) {
    static const std::set<int> kBuiltInDates = {14, 15, 16, 17, 22, 27, 28, 29, 30,
                                                31, 36, 50, 51, 52, 53, 54, 57, 58};
    // A format code from the styles part outranks the id; the built-in list serves only ids that
    // come without a code.
    if (code.isEmpty()) {
        return kBuiltInDates.count(id) != 0;
    }
    bool quoted = false;
    bool bracket = false;
    // A small scanner that is in quoted text, in brackets or in neither. "dd.mm.yyyy" is a date at
    // its first character, while "[Red]0.00" and a number followed by "days" in quotes are not,
    // their d being skipped. The letter m decides nothing, since it stands for minutes as well as
    // months, so "hh:mm" is no date.
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (quoted) {
            quoted = c != QLatin1Char('"');
        } else if (bracket) {
            bracket = c != QLatin1Char(']');
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char('[')) {
            bracket = true;
        } else if (c == QLatin1Char('\\') || c == QLatin1Char('_') || c == QLatin1Char('*')) {
            ++i;  // the next character is shown as it is
        } else if (c == QLatin1Char('d') || c == QLatin1Char('D') || c == QLatin1Char('y') ||
                   c == QLatin1Char('Y')) {
            return true;
        }
    }
    return false;
}

// For each cell format (the cells' "s" attribute), whether it shows a date.
std::vector<bool> date_styles(const ZipArchive& archive, const QString& part) {
    std::vector<bool> dates;
    // Without styles the result is empty, and SheetReader then treats no number as a date.
    if (part.isEmpty() || !archive.contains(part)) {
        return dates;
    }
    QHash<int, QString> codes;
    // The format id of each cell format by position; a cell's "s" attribute is an index into this
    // order.
    std::vector<int> formats;
    bool in_cell_formats = false;
    XmlFeed feed(archive, part);
    while (!feed.done()) {
        const auto token = feed.next();
        if (token == QXmlStreamReader::StartElement) {
            const auto attributes = feed.xml.attributes();
            if (feed.xml.name() == QStringLiteral("numFmt")) {
                codes.insert(attributes.value(QStringLiteral("numFmtId")).toInt(),
                             attributes.value(QStringLiteral("formatCode")).toString());
            } else if (feed.xml.name() == QStringLiteral("cellXfs")) {
                // The styles part has xf elements in other lists too. Counting those would shift
                // every index, so only the ones inside cellXfs are taken.
                in_cell_formats = true;
            } else if (in_cell_formats && feed.xml.name() == QStringLiteral("xf")) {
                formats.push_back(attributes.value(QStringLiteral("numFmtId")).toInt());
            }
        } else if (token == QXmlStreamReader::EndElement &&
                   feed.xml.name() == QStringLiteral("cellXfs")) {
            in_cell_formats = false;
        }
    }
    // Codes are looked up only after the whole part is read, so the order of its sections does not
    // matter. Ids 0, 14 and 164, the last with code "dd.mm.yyyy", give false, true, true.
    for (const int id : formats) {
        dates.push_back(is_date_format(id, codes.value(id)));
    }
    return dates;
}

// The texts of the shared-string table, in order. A rich text's runs are joined; the phonetic
// guides of East Asian text are left out.
QStringList shared_strings(const ZipArchive& archive, const QString& part) {
    QStringList strings;
    // A workbook may have no shared texts at all; a cell that still refers to one is refused in
    // cell_text().
    if (part.isEmpty() || !archive.contains(part)) {
        return strings;
    }
    QString current;
    bool in_text = false;
    // A depth rather than a flag; text counts only while it is 0.
    int phonetic = 0;
    XmlFeed feed(archive, part);
    while (!feed.done()) {
        const auto token = feed.next();
        if (token == QXmlStreamReader::StartElement) {
            const auto name = feed.xml.name();
            if (name == QStringLiteral("si")) {
                current.clear();
            } else if (name == QStringLiteral("rPh")) {
                ++phonetic;
            } else if (name == QStringLiteral("t")) {
                // The t element is used both for real text and for phonetic guides, so the
                // enclosing rPh decides.
                in_text = phonetic == 0;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            const auto name = feed.xml.name();
            if (name == QStringLiteral("si")) {
                // An empty item is appended as well, because cells refer to texts by position.
                // Escapes are resolved once all runs are joined.
                strings.append(unescape(current));
            } else if (name == QStringLiteral("rPh")) {
                --phonetic;
            } else if (name == QStringLiteral("t")) {
                in_text = false;
            }
        } else if (token == QXmlStreamReader::Characters && in_text) {
            // Appended, not assigned: one item can bring its text in several runs and tokens.
            current += feed.xml.text();
        }
    }
    return strings;
}

// A date cell's serial number (days since the workbook's epoch, the time of day as the
// fraction) as yyyy-mm-dd; the text itself when it is no date.
QString serial_date(const QString& value, bool epoch_1904) {
    bool ok = false;
    const double serial = value.toDouble(&ok);
    if (!ok || !std::isfinite(serial)) {
        // Text under a date format, such as an error value, is passed through unchanged.
        return value;
    }
    // Drops the time of day: 45292.75 and 45292 both give 2024-01-01 in the 1900 system.
    const double days = std::floor(serial);
    if (epoch_1904) {
        // Day 0 is 1904-01-01 here, and the upper bound is 9999-12-31, the last date with a
        // four-digit year.
        if (days < 0 || days > 2957003) {
            return value;
        }
        return QDate(1904, 1, 1).addDays(static_cast<qint64>(days)).toString(Qt::ISODate);
    }
    // In the 1900 system day 1 is 1900-01-01 and day 60 the 29 February 1900 that never was
    // (kept for the sake of old spreadsheet programs); the days after it are one day late.
    if (days < 1 || days > 2958465 || days == 60) {
        // A bare time of day, such as 0.5, has day 0 and so stays a number.
        return value;
    }
    // Day 59 counts from 1899-12-31 and gives 1900-02-28; day 61 counts from a day earlier and
    // gives 1900-03-01, so the missing day 60 leaves no gap.
    const QDate epoch = days < 60 ? QDate(1899, 12, 31) : QDate(1899, 12, 30);
    return epoch.addDays(static_cast<qint64>(days)).toString(Qt::ISODate);
}

// The column (0-based) of a reference such as "B3", or -1 when it has none.
int column_of(QStringView ref) {
    // Base 26 with digits 1 to 26: "AB12" gives 1 * 26 + 2 = 28, so column 27 counted from 0, and
    // "XFD1" gives 16383.
    int column = 0;
    qsizetype i = 0;
    for (; i < ref.size() && ref[i].isLetter(); ++i) {
        const char16_t c = ref[i].toUpper().unicode();
        // isLetter() also accepts letters outside A to Z, which are refused here. The limit of
        // three letters keeps the sum small; SheetReader::start() checks it against the real last
        // column.
        if (c < u'A' || c > u'Z' || i >= 3) {
            return -1;
        }
        column = column * 26 + (c - u'A' + 1);
    }
    return i == 0 ? -1 : column - 1;
}

// The paths come out of find_parts(), which makes sure that sheet_part exists in the archive; the
// other two may be empty.
struct Workbook {
    QString sheet_part;
    QString shared_strings_part;
    QString styles_part;
    bool epoch_1904 = false;
};

// Finds the parts of the workbook and of its `sheet`th worksheet.
Workbook find_parts(const ZipArchive& archive, const QString& name, int sheet) {
    // The archive's own relationships name the workbook part; the usual path is tried only when
    // they do not.
    QString workbook_part =
        target_of(relationships(archive, QString()), QStringLiteral("officeDocument"));
    if (workbook_part.isEmpty()) {
        workbook_part = QStringLiteral("xl/workbook.xml");
    }
    // A readable zip without a workbook is some other kind of file, so the message differs from
    // that for damage.
    if (!archive.contains(workbook_part)) {
        refuse("import_source_not_table", name);
    }
    const auto rels = relationships(archive, workbook_part);
    Workbook book;
    book.shared_strings_part = target_of(rels, QStringLiteral("sharedStrings"));
    book.styles_part = target_of(rels, QStringLiteral("styles"));
    // Relationship ids in the order the workbook lists its sheets, which is what `sheet` counts,
    // from 0.
    QStringList sheets;
    XmlFeed feed(archive, workbook_part);
    while (!feed.done()) {
        if (feed.next() != QXmlStreamReader::StartElement) {
            continue;
        }
        const auto attributes = feed.xml.attributes();
        if (feed.xml.name() == QStringLiteral("workbookPr")) {
            const auto epoch = attributes.value(QStringLiteral("date1904"));
            book.epoch_1904 = epoch == QStringLiteral("1") || epoch == QStringLiteral("true");
        } else if (feed.xml.name() == QStringLiteral("sheet")) {
            // The relationship id is in the relationships namespace (its prefix varies).
            QString id;
            for (const auto& attribute : attributes) {
                if (attribute.name() == QStringLiteral("id") &&
                    !attribute.namespaceUri().isEmpty()) {
                    id = attribute.value().toString();
                }
            }
            // Added even when no id was found, so that later sheets keep their position; choosing
            // such a sheet ends as damage below.
            sheets << id;
        }
    }
    if (sheet < 0 || sheet >= sheets.size()) {
        // Users count sheets from 1, hence the addition.
        refuse("import_source_no_sheet", name, {QString::number(sheet + 1)});
    }
    // An unknown id yields an empty Relationship, whose empty target is caught next.
    book.sheet_part = rels.value(sheets[sheet]).target;
    if (book.sheet_part.isEmpty() || !archive.contains(book.sheet_part)) {
        throw Damaged{"the worksheet is missing"};
    }
    return book;
}

// Holds the state of one pass over the worksheet: the flags tell which element the parser is in,
// value_ and inline_ collect the current cell, row_ the current row. One object serves one read().
class SheetReader {
  public:
    SheetReader(const ZipArchive& archive, const Workbook& book, const QString& name,
                kel::JobControl* control)
        : feed_(archive, book.sheet_part),
          shared_(shared_strings(archive, book.shared_strings_part)),
          dates_(date_styles(archive, book.styles_part)),
          epoch_1904_(book.epoch_1904),
          name_(name),
          control_(control) {}

    // Tags change the state through start() and end(), and text is kept only where that state asks
    // for it.
    SourceTable read() {
        table_.kind = SourceKind::Xlsx;
        table_.encoding = Encoding::Utf8;
        while (!feed_.done()) {
            const auto token = feed_.next();
            if (token == QXmlStreamReader::StartElement) {
                start(feed_.xml.name());
            } else if (token == QXmlStreamReader::EndElement) {
                end(feed_.xml.name());
            } else if (token == QXmlStreamReader::Characters) {
                // Text elsewhere, such as a cell's formula, matches neither branch and is dropped.
                if (in_value_) {
                    value_ += feed_.xml.text();
                } else if (in_inline_ && in_text_ && phonetic_ == 0) {
                    inline_ += feed_.xml.text();
                }
            }
        }
        // No row had any visible text, so there is nothing to take as headers.
        if (!have_header_) {
            refuse("import_source_empty", name_);
        }
        // Moves the table out to spare a copy, leaving the reader spent.
        return std::move(table_);
    }

  private:
    void start(QStringView element) {
        if (element == QStringLiteral("row")) {
            bool ok = false;
            const int number = feed_.xml.attributes().value(QStringLiteral("r")).toInt(&ok);
            // Row numbers must rise. A missing, unreadable or smaller one is replaced by the next
            // number: after row 5, a row marked 3 becomes 6.
            row_number_ = ok && number > row_number_ ? number : row_number_ + 1;
            if (row_number_ > kMaxSheetRows) {
                throw Damaged{"a row lies past the last row"};
            }
            row_.clear();
            // One before the first column, so a first cell without a reference lands in column 0.
            column_ = -1;
        } else if (element == QStringLiteral("c")) {
            const auto attributes = feed_.xml.attributes();
            const int column = column_of(attributes.value(QStringLiteral("r")));
            // A cell without a usable reference follows directly after the one before it.
            column_ = column >= 0 ? column : column_ + 1;
            if (column_ >= kMaxColumns) {
                throw Damaged{"a cell lies past the last column"};
            }
            type_ = attributes.value(QStringLiteral("t")).toString();
            bool ok = false;
            const int style = attributes.value(QStringLiteral("s")).toInt(&ok);
            // A missing or out-of-range style means no date.
            date_ = ok && style >= 0 && static_cast<std::size_t>(style) < dates_.size() &&
                    dates_[static_cast<std::size_t>(style)];
            // Cleared for each cell; otherwise a cell without a value would repeat the previous
            // one's.
            value_.clear();
            inline_.clear();
        } else if (element == QStringLiteral("v")) {
            in_value_ = true;
        } else if (element == QStringLiteral("is")) {
            in_inline_ = true;
        } else if (element == QStringLiteral("t")) {
            in_text_ = true;
        } else if (element == QStringLiteral("rPh")) {
            ++phonetic_;
        }
    }

    void end(QStringView element) {
        if (element == QStringLiteral("v")) {
            in_value_ = false;
        } else if (element == QStringLiteral("is")) {
            in_inline_ = false;
        } else if (element == QStringLiteral("t")) {
            in_text_ = false;
        } else if (element == QStringLiteral("rPh")) {
            --phonetic_;
        } else if (element == QStringLiteral("c")) {
            // The cell is evaluated at its end tag, when its type, style and whole text are known.
            put(cell_text());
        } else if (element == QStringLiteral("row")) {
            finish_row();
        }
    }

    QString cell_text() const {
        if (type_ == QStringLiteral("s")) {
            bool ok = false;
            const qsizetype index = value_.trimmed().toLongLong(&ok);
            // A shared-text cell with no value is simply empty, so this has to come before the
            // check of the index.
            if (value_.isEmpty()) {
                return {};
            }
            // A bad index is refused instead of read as blank, which would lose data unnoticed.
            if (!ok || index < 0 || index >= shared_.size()) {
                throw Damaged{"a cell refers to a shared text that is not there"};
            }
            return shared_[index];
        }
        if (type_ == QStringLiteral("inlineStr")) {
            return unescape(inline_);
        }
        if (type_ == QStringLiteral("b")) {
            return value_ == QStringLiteral("1")   ? QStringLiteral("TRUE")
                   : value_ == QStringLiteral("0") ? QStringLiteral("FALSE")
                                                   : value_;
        }
        // The text result of a formula, stored in the cell itself and not in the shared table.
        if (type_ == QStringLiteral("str")) {
            return unescape(value_);
        }
        if (type_ == QStringLiteral("d")) {
            // A date written as ISO 8601 text; its day only.
            static const QRegularExpression day(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}"));
            const auto match = day.match(value_);
            // "2024-03-05T10:00:00" gives "2024-03-05"; text of another shape is kept whole.
            return match.hasMatch() ? match.captured() : value_;
        }
        // A number, kept as written; a date format makes it a date.
        return date_ && !value_.isEmpty() ? serial_date(value_, epoch_1904_) : value_;
    }

    void put(const QString& text) {
        // Blank cells are not stored, so a row ends at its last filled cell and may be shorter
        // than the headers.
        if (text.isEmpty()) {
            return;
        }
        const auto at = static_cast<qsizetype>(column_);
        if (at >= row_.size()) {
            // Counts the padding too, and before it is allocated. With 2 cells in the row and text
            // for column 5, 4 are added: three blanks and the text. A lone cell far to the right
            // thus costs its full width.
            cells_ += at + 1 - row_.size();
            if (cells_ > kMaxSourceCells) {
                refuse_too_big();
            }
            while (row_.size() < at) {
                row_.append(QString());
            }
            row_.append(text);
        } else {
            // Reached when a cell names a column already passed; the later text wins.
            row_[at] = text;
        }
    }

    void finish_row() {
        if (row_number_ % kCheckEvery == 0) {
            kel::stop_if_cancelled(control_);
            // The figures come from the feed's reader, since the number of rows is not known in
            // advance.
            kel::report_progress(control_, feed_.reader().read(), feed_.reader().size());
        }
        // Rows holding only white space are skipped, before the headers as well as among the data;
        // start() clears row_ for the next one.
        const bool empty = std::all_of(row_.cbegin(), row_.cend(),
                                       [](const QString& c) { return c.trimmed().isEmpty(); });
        if (empty) {
            return;
        }
        if (!have_header_) {
            table_.headers = std::move(row_);
            have_header_ = true;
        } else {
            // Checked before the row is added, so the table never holds more than kMaxSourceRows
            // rows; the headers are not counted.
            if (table_.rows.size() >= static_cast<std::size_t>(kMaxSourceRows)) {
                refuse_too_big();
            }
            table_.rows.push_back(std::move(row_));
            // Runs parallel to rows. With headers in row 3, row 4 blank and data in row 5, rows[0]
            // goes with source_rows[0] = 5.
            table_.source_rows.push_back(row_number_);
        }
        // row_ was moved from, so it is given a defined state again.
        row_ = QStringList();
    }

    [[noreturn]] void refuse_too_big() const {
        refuse("import_source_too_big", name_,
               {QString::number(kMaxSourceBytes / (1024 * 1024)), QString::number(kMaxSourceRows)});
    }

    XmlFeed feed_;
    const QStringList shared_;
    const std::vector<bool> dates_;
    const bool epoch_1904_;
    const QString name_;
    kel::JobControl* control_;

    SourceTable table_;
    bool have_header_ = false;
    QStringList row_;
    int row_number_ = 0;
    int column_ = -1;
    // Total over the whole sheet, not per row; it never goes down, not even for a row that is then
    // skipped.
    qint64 cells_ = 0;
    QString type_;
    bool date_ = false;
    QString value_;
    QString inline_;
    bool in_value_ = false;
    bool in_inline_ = false;
    bool in_text_ = false;
    int phonetic_ = 0;
};

}  // namespace

// The archive is declared first and so outlives the SheetReader, whose feed points into its bytes.
// options.sheet counts from 0.
SourceTable read_xlsx(const QByteArray& data, const QString& name, const SourceOptions& options,
                      kel::JobControl* control) {
    try {
        const ZipArchive archive(data);
        const Workbook book = find_parts(archive, name, options.sheet);
        SheetReader sheet(archive, book, name, control);
        SourceTable table = sheet.read();
        // The reports during reading come only at certain rows, so the end is reported here.
        kel::report_progress(control, 1, 1);
        return table;
    } catch (const DamagedArchive&) {
        // The archive's own complaint is replaced by a message key, as for damage found in the
        // XML.
        refuse("import_source_damaged", name);
    } catch (const OversizedMember&) {
        refuse("import_source_too_big", name,
               {QString::number(kMaxSourceBytes / (1024 * 1024)), QString::number(kMaxSourceRows)});
    } catch (const Damaged&) {
        refuse("import_source_damaged", name);
    }
}

}  // namespace kel::import
