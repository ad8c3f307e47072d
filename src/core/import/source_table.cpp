#include "core/import/source_table.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <string_view>

#include "core/import/csv_source.h"
#include "core/import/xlsx_source.h"

namespace kel::import {

namespace {

std::string describe(const QString& key, const QStringList& args) {
    return (key + QStringLiteral(": ") + args.join(QStringLiteral(", "))).toStdString();
}

[[noreturn]] void refuse(const char* key, const QString& name, QStringList more = {}) {
    more.prepend(name);
    throw SourceError(QString::fromLatin1(key), more);
}

// How much of a file is looked at for zero bytes, which text does not hold.
constexpr qsizetype kTextSample = 64 * 1024;

[[noreturn]] void refuse_too_big(const QString& name) {
    refuse("import_source_too_big", name,
           {QString::number(kMaxSourceBytes / (1024 * 1024)), QString::number(kMaxSourceRows)});
}

bool starts_with(const QByteArray& data, std::string_view magic) {
    return std::string_view(data.constData(), static_cast<std::size_t>(data.size()))
               .substr(0, magic.size()) == magic;
}

}  // namespace

SourceError::SourceError(const QString& key_, const QStringList& args_)
    : std::runtime_error(describe(key_, args_)), key(key_), args(args_) {}

namespace {

SourceTable read_any(const QByteArray& data, const QString& name, const SourceOptions& options,
                     kel::JobControl* control) {
    if (data.size() > kMaxSourceBytes) {
        refuse_too_big(name);
    }
    if (data.isEmpty()) {
        refuse("import_source_empty", name);
    }
    // A zip archive: a workbook, or something else packed that is refused as not a table.
    if (starts_with(data, "PK\x03\x04") || starts_with(data, "PK\x05\x06")) {
        return read_xlsx(data, name, options, control);
    }
    // A compound file: a workbook of Excel 97-2003 (.xls), or an .xlsx workbook protected by
    // a password (it is then encrypted inside such a file).
    if (starts_with(data, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) {
        refuse("import_source_old_excel", name);
    }
    // Excel's "Unicode text" is UTF-16 with a byte order mark; it is read as the same text in
    // UTF-8.
    const bool utf16_le = starts_with(data, "\xFF\xFE");
    if (utf16_le || starts_with(data, "\xFE\xFF")) {
        const qsizetype units = (data.size() - 2) / 2;
        std::u16string text(static_cast<std::size_t>(units), u'\0');
        const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData()) + 2;
        for (qsizetype i = 0; i < units; ++i) {
            const unsigned lo = bytes[2 * i + (utf16_le ? 0 : 1)];
            const unsigned hi = bytes[2 * i + (utf16_le ? 1 : 0)];
            text[static_cast<std::size_t>(i)] = static_cast<char16_t>(lo | (hi << 8));
        }
        const QByteArray utf8 = QString::fromStdU16String(text).toUtf8();
        if (utf8.left(kTextSample).contains('\0')) {
            refuse("import_source_not_table", name);
        }
        SourceOptions as_utf8 = options;
        as_utf8.encoding = Encoding::Utf8;
        return read_csv(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())),
                        name, as_utf8, control);
    }
    // Text holds no zero bytes; images, documents and programs do, near their start.
    if (data.left(kTextSample).contains('\0')) {
        refuse("import_source_not_table", name);
    }
    return read_csv(std::string_view(data.constData(), static_cast<std::size_t>(data.size())), name,
                    options, control);
}

}  // namespace

SourceTable read_source_data(const QByteArray& data, const QString& name,
                             const SourceOptions& options, kel::JobControl* control) {
    SourceTable table = read_any(data, name, options, control);
    // Every column gets a field chooser in the dialog: a sheet far wider than any list of
    // customers or products is refused rather than filling the window with them.
    qsizetype columns = table.headers.size();
    for (const QStringList& row : table.rows) {
        columns = std::max(columns, row.size());
    }
    if (columns > kMaxSourceColumns) {
        refuse("import_source_too_wide", name,
               {QString::number(columns), QString::number(kMaxSourceColumns)});
    }
    return table;
}

SourceTable read_source(const QString& path, const SourceOptions& options,
                        kel::JobControl* control) {
    const QString name = QFileInfo(path).fileName();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        refuse("import_source_cannot_open", name, {file.errorString()});
    }
    const qint64 size = file.size();
    if (size > kMaxSourceBytes) {
        refuse_too_big(name);
    }
    if (size == 0) {
        refuse("import_source_empty", name);
    }
    // The file is read through a mapping, so the bytes are not copied into memory first.
    uchar* mapped = file.map(0, size);
    QByteArray data;
    if (mapped != nullptr) {
        data = QByteArray::fromRawData(reinterpret_cast<const char*>(mapped),
                                       static_cast<qsizetype>(size));
    } else {
        data = file.readAll();
        if (data.size() != size) {
            refuse("import_source_cannot_open", name, {file.errorString()});
        }
    }
    return read_source_data(data, name, options, control);
}

}  // namespace kel::import
