#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringList>
#include <stdexcept>
#include <vector>

#include "platform/job_control.h"

// Reading a table a business already keeps elsewhere (a CSV file or an Excel workbook) into
// plain texts, row by row, for the import to map onto customers and orders. Cells stay text:
// what a number or a date means is decided by whoever reads the table.
namespace kel::import {

enum class Encoding { Detect, Utf8, Windows1250, Windows1252 };
enum class SourceKind { Csv, Xlsx };

struct SourceOptions {
    Encoding encoding = Encoding::Detect;  // CSV only
    QChar delimiter;                       // CSV only; null = detect
    int sheet = 0;                         // XLSX only: the first sheet
};

struct SourceTable {
    SourceKind kind = SourceKind::Csv;
    Encoding encoding = Encoding::Utf8;  // CSV: as detected or chosen; XLSX: Utf8
    QChar delimiter;                     // CSV: as detected or chosen
    QStringList headers;                 // the first non-empty row
    // The rows after it, entirely empty rows left out. A row may hold fewer or more cells
    // than the header row; none is padded or cut.
    std::vector<QStringList> rows;
    // For each row, its row number in the file (1-based, the header row counted): the record
    // number of a CSV file (a quoted cell over several lines is one record), the row number of
    // a worksheet.
    std::vector<int> source_rows;
};

// What went wrong, for the user: a translation key and its arguments (%1, %2, ... of the
// text). The first argument is always the file's name. what() gives an English line for
// the log.
class SourceError : public std::runtime_error {
  public:
    SourceError(const QString& key, const QStringList& args);
    QString key;
    QStringList args;
};

// The limits of what is read: a larger file, or one with more rows, is refused whole.
inline constexpr qint64 kMaxSourceBytes = 200LL * 1024 * 1024;
inline constexpr int kMaxSourceRows = 1'000'000;
// The most cells held in all: past it a file of many short or scattered cells would fill the
// memory with them.
inline constexpr qint64 kMaxSourceCells = 30'000'000;
// The most columns a file may have.
inline constexpr int kMaxSourceColumns = 500;

// Reads the whole file, a CSV file or an XLSX workbook, told apart by its content (not by the
// name's ending). Runs on a worker thread; reports progress to `control` and throws
// kel::JobCancelled once the user cancels. Throws SourceError for a file that cannot be
// read, is empty, is neither, is damaged, or is beyond the limits above.
SourceTable read_source(const QString& path, const SourceOptions& options,
                        kel::JobControl* control = nullptr);

// The same for a file's content already in memory; `name` stands for the file in messages.
SourceTable read_source_data(const QByteArray& data, const QString& name,
                             const SourceOptions& options, kel::JobControl* control = nullptr);

}  // namespace kel::import
