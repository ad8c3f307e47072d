// Import reading benchmark: a CSV file and an XLSX workbook of 100,000 rows of 10 columns (the
// kind of order list a business keeps: numbers, decimal amounts, dates, names with letters
// beyond ASCII, a few quoted cells with commas) read into a table. Prints the median time of
// the reading (wall clock and processor) and its peak memory, each run in a fresh process.
#include <xlsxwriter.h>

#include <sys/resource.h>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <random>
#include <string_view>
#include <vector>

#include "core/import/source_table.h"

#include "bench_support.h"

namespace {

// kColumns sizes the header list and Row::cells, and measure() rejects a table whose row or column
// count differs from these constants.
constexpr int kRows = 100000;
constexpr int kColumns = 10;
constexpr int kRuns = 5;

const char* const kHeaders[kColumns] = {"Order", "Date",  "Customer", "City",   "Item",
                                        "Qty",   "Price", "Currency", "Status", "Note"};
const char* const kNames[] = {"Đorđe Petrović", "Müller GmbH", "Señor Ibáñez", "Acme Ltd",
                              "Šipka d.o.o."};
const char* const kCities[] = {"Niš", "Köln", "Sevilla", "London", "Čačak"};
const char* const kStatuses[] = {"OPEN", "CONFIRMED", "DELIVERED", "CANCELLED"};

// Cells are kept as text and known by position: the writers treat index 1 as the date and 5 and 6
// as numbers, so moving a column means changing make_row and both writers.
struct Row {
    std::string cells[kColumns];
};

// Both files are written from the same rows, so the CSV and XLSX figures describe the same
// content.
Row make_row(int i, std::mt19937_64& rng) {
    Row row;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "SO-%06d", i + 1);
    row.cells[0] = buffer;
    // Days stop at 28, so each month drawn gives a valid date, February included.
    std::snprintf(buffer, sizeof buffer, "2024-%02d-%02d", int(1 + rng() % 12),
                  int(1 + rng() % 28));
    row.cells[1] = buffer;
    row.cells[2] = kNames[rng() % 5];
    row.cells[3] = kCities[rng() % 5];
    row.cells[4] = "Item " + std::to_string(rng() % 500);
    row.cells[5] = std::to_string(1 + rng() % 100);
    // Two digits after the point keep small fractions right: draws of 123 and 7 give 123.07, not
    // 123.7.
    std::snprintf(buffer, sizeof buffer, "%d.%02d", int(rng() % 10000), int(rng() % 100));
    row.cells[6] = buffer;
    row.cells[7] = rng() % 2 ? "EUR" : "RSD";
    row.cells[8] = kStatuses[rng() % 4];
    row.cells[9] = rng() % 5 == 0 ? "Call first, ask for \"Mr. Smith\"" : "";
    return row;
}

void write_csv(const QString& path, const std::vector<Row>& rows) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
    QByteArray out;
    for (int c = 0; c < kColumns; ++c) {
        out += (c ? ";" : "") + QByteArray(kHeaders[c]);
    }
    out += "\r\n";
    for (const Row& row : rows) {
        for (int c = 0; c < kColumns; ++c) {
            QByteArray cell = QByteArray::fromStdString(row.cells[c]);
            // The amount needs no quoting after this, since the separator is a semicolon: 123.07
            // is written as 123,07.
            if (c == 6) {
                cell.replace('.', ',');  // a decimal comma, as a European spreadsheet writes it
            }
            // Inner quotes are doubled before the outer pair is added, so the outer pair stays
            // single. The note becomes "Call first, ask for ""Mr. Smith"""; its comma alone would
            // not need quoting here.
            if (cell.contains('"') || cell.contains(';')) {
                cell = '"' + cell.replace("\"", "\"\"") + '"';
            }
            out += (c ? ";" : "") + cell;
        }
        out += "\r\n";
    }
    file.write(out);
}

void write_xlsx(const QString& path, const std::vector<Row>& rows) {
    // As a spreadsheet program saves it: texts in the shared-string table, numbers as numbers,
    // dates as date cells.
    lxw_workbook* book = workbook_new(path.toUtf8().constData());
    lxw_worksheet* sheet = workbook_add_worksheet(book, "Orders");
    lxw_format* date = workbook_add_format(book);
    // A date cell is stored as a serial number, and only this format marks it as a date for
    // whoever reads the workbook.
    format_set_num_format(date, "dd.mm.yyyy");
    for (int c = 0; c < kColumns; ++c) {
        worksheet_write_string(sheet, 0, lxw_col_t(c), kHeaders[c], nullptr);
    }
    // Row 0 holds the headers, so the data starts at 1 and ends at row 100000, well inside the
    // sheet limit of 1,048,576 rows.
    lxw_row_t r = 1;
    for (const Row& row : rows) {
        for (int c = 0; c < kColumns; ++c) {
            const std::string& cell = row.cells[c];
            // The fixed layout of make_row lets the parts be cut by position: 2024-03-09 gives
            // 2024, 3 and 9.
            if (c == 1) {
                lxw_datetime when = {std::stoi(cell.substr(0, 4)),
                                     std::stoi(cell.substr(5, 2)),
                                     std::stoi(cell.substr(8, 2)),
                                     0,
                                     0,
                                     0};
                worksheet_write_datetime(sheet, r, lxw_col_t(c), &when, date);
            } else if (c == 5 || c == 6) {
                // std::stod follows the C locale, so the decimal point is read correctly as long
                // as the process keeps the default one.
                worksheet_write_number(sheet, r, lxw_col_t(c), std::stod(cell), nullptr);
            } else if (!cell.empty()) {
                // Empty notes get no cell at all, so a reader has to cope with rows that end one
                // column early.
                worksheet_write_string(sheet, r, lxw_col_t(c), cell.c_str(), nullptr);
            }
        }
        ++r;
    }
    // libxlsxwriter assembles the file on close and frees the workbook, so a path that cannot be
    // written shows up here and not in the calls above.
    if (workbook_close(book) != LXW_NO_ERROR) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

// In a process of its own (so memory freed earlier does not hide the peak): reads the file once
// and prints its wall time and processor time in ms, its peak memory above the start in kB,
// and the rows and columns read.
int read_once(const QString& path) {
    // Taken before the reading, so the memory of the started process itself can be subtracted from
    // the peak.
    const long before = kel::bench::resident_kb();
    kel::bench::reset_peak_resident();
    rusage start{};
    getrusage(RUSAGE_SELF, &start);
    QElapsedTimer timer;
    timer.start();
    // The table stays alive until the figures are printed, so freeing it is not part of the
    // measured time.
    const auto table = kel::import::read_source(path, {});
    const double wall = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    rusage end{};
    getrusage(RUSAGE_SELF, &end);
    // Adds user and system time: 1 s and 250000 µs make 1250 ms. RUSAGE_SELF counts all threads of
    // the process, so this can exceed the wall time if the reading uses several.
    const auto ms = [](const rusage& u) {
        return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
               (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
    };
    // measure() reads these five fields by position, split at single spaces, so the format and
    // that parser must change together. Anything else printed to standard output would break the
    // parsing.
    std::printf("%f %f %ld %zu %lld\n", wall, ms(end) - ms(start),
                kel::bench::peak_resident_kb() - before, table.rows.size(),
                static_cast<long long>(table.headers.size()));
    return 0;
}

// Starts this same program again with --read for each run and gathers the figures it prints. One
// failed run ends the whole benchmark, so no median rests on fewer than kRuns values.
void measure(const char* self, const char* what, const QString& path) {
    std::vector<double> walls;
    std::vector<double> cpus;
    std::vector<double> peaks;
    for (int run = 0; run < kRuns; ++run) {
        QProcess child;
        child.start(QString::fromLocal8Bit(self), {QStringLiteral("--read"), path});
        if (!child.waitForFinished(-1) || child.exitCode() != 0) {
            std::fprintf(stderr, "%s: the reading process failed\n", what);
            std::exit(1);
        }
        const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split(' ');
        // The field count is tested first, which keeps the indexes 3 and 4 within the list. The
        // row count excludes the header line, so it must equal kRows exactly.
        if (figures.size() != 5 || figures[3].toInt() != kRows || figures[4].toInt() != kColumns) {
            std::fprintf(stderr, "%s: the table read is not the one written\n", what);
            std::exit(1);
        }
        walls.push_back(figures[0].toDouble());
        cpus.push_back(figures[1].toDouble());
        peaks.push_back(figures[2].toDouble() / 1024.0);
    }
    std::printf("%-5s %5.1f MB file: median %7.1f ms (processor %7.1f ms), peak memory +%.1f MB\n",
                what, static_cast<double>(QFileInfo(path).size()) / 1e6, kel::bench::median(walls),
                kel::bench::median(cpus), kel::bench::median(peaks));
}

}  // namespace

int main(int argc, char** argv) {
    // The child branch comes before any data is made, so the reading process never holds the
    // generated rows.
    if (argc == 3 && std::string_view(argv[1]) == "--read") {
        return read_once(QString::fromLocal8Bit(argv[2]));
    }
    QTemporaryDir dir;
    std::mt19937_64 rng(7);
    std::vector<Row> rows;
    rows.reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
        rows.push_back(make_row(i, rng));
    }
    const QString csv = dir.filePath(QStringLiteral("orders.csv"));
    const QString xlsx = dir.filePath(QStringLiteral("orders.xlsx"));
    write_csv(csv, rows);
    write_xlsx(xlsx, rows);
    // clear() alone would keep the vector's capacity; shrink_to_fit asks for it back, so the
    // parent holds less memory while the children are measured.
    rows.clear();
    rows.shrink_to_fit();
    std::printf("reading %d rows of %d columns (median of %d runs)\n", kRows, kColumns, kRuns);
    measure(argv[0], "CSV", csv);
    measure(argv[0], "XLSX", xlsx);
    return 0;
}
