/*
 * Turns the refused rows of an import plan into a CSV file with one extra column at the end, the
 * reason. The rows are gone through twice: first to find the widest refused row, then to build
 * text that is written in batches. Each failure to open, write, sync or commit ends in an
 * exception before the file takes its final name.
 */
#include "core/import/refused_rows.h"

#include <unistd.h>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "i18n/translations.h"

namespace kel::import {
namespace {

// Throws using the error text `file` holds at that moment, so call it right after the operation
// that failed.
void fail(const QString& path, const QSaveFile& file) {
    throw std::runtime_error(
        (path + QStringLiteral(": ") + file.errorString()).toUtf8().toStdString());
}

// One field, in quotes when it holds the delimiter, a quote or a line break (quotes doubled).
void append_field(std::string& out, const QString& text, char delimiter) {
    const std::string utf8 = text.toStdString();
    // With a comma as delimiter, `5" pipe` becomes `"5"" pipe"`, while `5 mm` is written bare.
    if (utf8.find_first_of(std::string("\"\r\n") + delimiter) == std::string::npos) {
        out += utf8;
        return;
    }
    out += '"';
    for (const char c : utf8) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    out += '"';
}

void append_record(std::string& out, const QStringList& cells, qsizetype columns,
                   const QString& last, char delimiter) {
    for (qsizetype column = 0; column < columns; ++column) {
        if (column > 0) {
            out += delimiter;
        }
        // A short row still gets its delimiters, which keeps the reason in the last column: cells
        // a, b with four columns give `a,b,,,reason`.
        if (column < cells.size()) {
            append_field(out, cells[column], delimiter);
        }
    }
    out += delimiter;
    append_field(out, last, delimiter);
    out += "\r\n";
}

}  // namespace

QString refused_rows_path(const QString& source) {
    const QFileInfo info(source);
    // Only the last suffix is dropped: "list.north.xlsx" gives "list.north-refused.csv".
    return info.absoluteDir().filePath(info.completeBaseName() + QStringLiteral("-refused.csv"));
}

void write_refused_rows(const QString& path, const QStringList& headers,
                        const std::vector<QStringList>& rows, const Plan& plan, QChar delimiter) {
    // The delimiter is written as a single byte, so one outside ASCII, which takes several bytes
    // in UTF-8, falls back to the comma.
    const char separator = delimiter.isNull() || delimiter.unicode() > 0x7F
                               ? ','
                               : static_cast<char>(delimiter.unicode());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        fail(path, file);
    }
    // The width must be settled before the header is written, since a refused row may hold more
    // cells than the header.
    qsizetype columns = headers.size();
    for (std::size_t at = 0; at < plan.rows.size() && at < rows.size(); ++at) {
        if (plan.rows[at].action == Action::Refused) {
            columns = std::max(columns, rows[at].size());
        }
    }
    std::string out = "\xEF\xBB\xBF";
    append_record(out, headers, columns,
                  get_translator().t(QStringLiteral("import_reason"), QStringLiteral("Reason")),
                  separator);
    for (std::size_t at = 0; at < plan.rows.size() && at < rows.size(); ++at) {
        if (plan.rows[at].action != Action::Refused) {
            continue;
        }
        append_record(out, rows[at], columns, refusal_text(plan.rows[at]), separator);
        // Writing out at about 1 MiB bounds the memory taken by a long list of refusals.
        if (out.size() > (1 << 20)) {
            if (file.write(out.data(), static_cast<qint64>(out.size())) !=
                static_cast<qint64>(out.size())) {
                fail(path, file);
            }
            out.clear();
        }
    }
    // A full disk may show only when the data is flushed or forced to it; the file takes its
    // name only once everything is there.
    if (file.write(out.data(), static_cast<qint64>(out.size())) !=
            static_cast<qint64>(out.size()) ||
        !file.flush() || file.error() != QFileDevice::NoError) {
        fail(path, file);
    }
    if (::fsync(file.handle()) != 0) {
        // errno is saved first because cancelWriting() may overwrite it.
        const int code = errno;
        file.cancelWriting();
        throw std::runtime_error(
            (path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(code)))
                .toUtf8()
                .toStdString());
    }
    if (!file.commit()) {
        fail(path, file);
    }
}

}  // namespace kel::import
