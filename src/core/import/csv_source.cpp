#include "core/import/csv_source.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "core/import/text_encoding.h"

namespace kel::import {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
// How much of the text the delimiter is judged from, and from how many records.
constexpr std::size_t kSampleBytes = 64 * 1024;
constexpr int kSampleRecords = 30;
// How often (in records) the reader reports progress and looks for a cancel.
constexpr int kCheckEvery = 4096;

// Splits CSV text into records of cells. Unquoted cells lose their surrounding spaces; a
// quoted cell keeps everything between its quotes, with doubled quotes read as one, and
// text after its closing quote (up to the delimiter) is kept after it.
class RecordReader {
  public:
    RecordReader(std::string_view text, char delimiter) : text_(text), delimiter_(delimiter) {}

    bool at_end() const { return at_ >= text_.size(); }
    std::size_t position() const { return at_; }
    // The record number (1-based) of the record the last next() read.
    int record() const { return record_; }
    // Where a quoted cell that is never closed began (its record), or 0.
    int unclosed_quote() const { return unclosed_; }

    // Reads the next record; `count` is set to its number of cells, held in cells()[0..count).
    void next(int& count) {
        ++record_;
        count = 0;
        for (;;) {
            std::string& cell = slot(count++);
            read_cell(cell);
            if (at_ < text_.size() && text_[at_] == delimiter_) {
                ++at_;
                continue;
            }
            break;
        }
        if (at_ < text_.size()) {
            if (text_[at_] == '\r') {
                ++at_;
                if (at_ < text_.size() && text_[at_] == '\n') {
                    ++at_;
                }
            } else if (text_[at_] == '\n') {
                ++at_;
            }
        }
    }
    const std::vector<std::string>& cells() const { return cells_; }

  private:
    bool blank(char c) const { return (c == ' ' || c == '\t') && c != delimiter_; }
    bool ends_cell(char c) const { return c == delimiter_ || c == '\n' || c == '\r'; }

    std::string& slot(int i) {
        if (static_cast<std::size_t>(i) == cells_.size()) {
            cells_.emplace_back();
        }
        return cells_[static_cast<std::size_t>(i)];
    }

    // The rest of the cell up to its end, without blanks after it and, unless `after_quote`
    // (text that goes on after a quoted part: `"Zvezda" d.o.o.`), without blanks before it.
    std::string_view bare_run(bool after_quote = false) {
        std::size_t start = at_;
        while (at_ < text_.size() && !ends_cell(text_[at_])) {
            ++at_;
        }
        std::size_t stop = at_;
        while (!after_quote && start < stop && blank(text_[start])) {
            ++start;
        }
        while (stop > start && blank(text_[stop - 1])) {
            --stop;
        }
        return text_.substr(start, stop - start);
    }

    void read_cell(std::string& cell) {
        std::size_t q = at_;
        while (q < text_.size() && blank(text_[q])) {
            ++q;
        }
        if (q >= text_.size() || text_[q] != '"') {
            cell.assign(bare_run());
            return;
        }
        cell.clear();
        ++q;
        for (;;) {
            const std::size_t quote = text_.find('"', q);
            if (quote == std::string_view::npos) {
                // Never closed: the rest of the text is the cell.
                cell.append(text_.substr(q));
                if (unclosed_ == 0) {
                    unclosed_ = record_;
                }
                at_ = text_.size();
                return;
            }
            cell.append(text_.substr(q, quote - q));
            q = quote + 1;
            if (q < text_.size() && text_[q] == '"') {
                cell.push_back('"');
                ++q;
                continue;
            }
            break;
        }
        at_ = q;
        cell.append(bare_run(true));
    }

    std::string_view text_;
    char delimiter_;
    std::size_t at_ = 0;
    int record_ = 0;
    int unclosed_ = 0;
    std::vector<std::string> cells_;
};

bool empty_record(const std::vector<std::string>& cells, int count) {
    return std::all_of(cells.begin(), cells.begin() + count,
                       [](const std::string& c) { return c.empty(); });
}

[[noreturn]] void refuse(const char* key, const QString& name, QStringList more = {}) {
    more.prepend(name);
    throw SourceError(QString::fromLatin1(key), more);
}

}  // namespace

QChar detect_delimiter(std::string_view text) {
    const bool cut = text.size() > kSampleBytes;
    const std::string_view sample = text.substr(0, kSampleBytes);
    static constexpr char kCandidates[] = {',', ';', '\t', '|'};
    char best = ',';
    int best_agreeing = 0;
    int best_cells = 1;
    for (const char candidate : kCandidates) {
        RecordReader reader(sample, candidate);
        std::vector<int> counts;
        while (!reader.at_end() && static_cast<int>(counts.size()) < kSampleRecords + 1) {
            int count = 0;
            reader.next(count);
            if (!empty_record(reader.cells(), count)) {
                counts.push_back(count);
            }
        }
        // The last record of a cut sample may be cut too.
        if (cut && reader.at_end() && counts.size() > 1) {
            counts.pop_back();
        }
        if (counts.size() > static_cast<std::size_t>(kSampleRecords)) {
            counts.resize(kSampleRecords);
        }
        std::map<int, int> seen;
        for (const int c : counts) {
            ++seen[c];
        }
        for (const auto& [cells, agreeing] : seen) {
            if (cells < 2) {
                continue;
            }
            if (agreeing > best_agreeing || (agreeing == best_agreeing && cells > best_cells)) {
                best = candidate;
                best_agreeing = agreeing;
                best_cells = cells;
            }
        }
    }
    return QChar::fromLatin1(best);
}

SourceTable read_csv(std::string_view data, const QString& name, const SourceOptions& options,
                     kel::JobControl* control) {
    SourceTable table;
    table.kind = SourceKind::Csv;
    const bool bom = data.substr(0, kUtf8Bom.size()) == kUtf8Bom;
    Encoding encoding = options.encoding;
    if (encoding == Encoding::Detect) {
        encoding = bom || is_valid_utf8(data) ? Encoding::Utf8 : guess_code_page(data);
    }
    if (bom && encoding == Encoding::Utf8) {
        data.remove_prefix(kUtf8Bom.size());
    }
    table.encoding = encoding;
    const QChar delimiter = options.delimiter.isNull() ? detect_delimiter(data) : options.delimiter;
    if (delimiter.unicode() >= 0x80 || delimiter == QLatin1Char('"') ||
        delimiter == QLatin1Char('\n') || delimiter == QLatin1Char('\r')) {
        throw std::invalid_argument("a CSV delimiter is one ASCII character other than a quote");
    }
    table.delimiter = delimiter;

    RecordReader reader(data, static_cast<char>(delimiter.unicode()));
    bool have_header = false;
    qint64 cells = 0;
    while (!reader.at_end()) {
        int count = 0;
        reader.next(count);
        cells += count;
        if (reader.record() % kCheckEvery == 0) {
            kel::stop_if_cancelled(control);
            kel::report_progress(control, static_cast<qint64>(reader.position()),
                                 static_cast<qint64>(data.size()));
        }
        if (empty_record(reader.cells(), count)) {
            continue;
        }
        QStringList row;
        row.reserve(count);
        for (int i = 0; i < count; ++i) {
            row.append(decode_text(reader.cells()[static_cast<std::size_t>(i)], encoding));
        }
        if (!have_header) {
            table.headers = std::move(row);
            have_header = true;
            continue;
        }
        if (table.rows.size() >= static_cast<std::size_t>(kMaxSourceRows) ||
            cells > kMaxSourceCells) {
            refuse("import_source_too_big", name,
                   {QString::number(kMaxSourceBytes / (1024 * 1024)),
                    QString::number(kMaxSourceRows)});
        }
        table.rows.push_back(std::move(row));
        table.source_rows.push_back(reader.record());
    }
    if (reader.unclosed_quote() != 0) {
        refuse("import_source_unclosed_quote", name, {QString::number(reader.unclosed_quote())});
    }
    if (!have_header) {
        refuse("import_source_empty", name);
    }
    kel::report_progress(control, static_cast<qint64>(data.size()),
                         static_cast<qint64>(data.size()));
    return table;
}

}  // namespace kel::import
