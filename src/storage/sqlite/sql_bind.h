#pragma once

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <optional>
#include <string>

// Binding of values to a prepared statement's parameters, in order from 1. User text only
// ever reaches SQL this way.
namespace kel::sql {

inline void bind_one(SQLite::Statement& stmt, int index, std::nullopt_t) {
    stmt.bind(index);
}
inline void bind_one(SQLite::Statement& stmt, int index, int value) {
    stmt.bind(index, value);
}
inline void bind_one(SQLite::Statement& stmt, int index, long value) {
    stmt.bind(index, static_cast<std::int64_t>(value));
}
inline void bind_one(SQLite::Statement& stmt, int index, long long value) {
    stmt.bind(index, static_cast<std::int64_t>(value));
}
inline void bind_one(SQLite::Statement& stmt, int index, double value) {
    stmt.bind(index, value);
}
inline void bind_one(SQLite::Statement& stmt, int index, const std::string& value) {
    stmt.bind(index, value);
}
inline void bind_one(SQLite::Statement& stmt, int index, const char* value) {
    stmt.bind(index, value);
}
inline void bind_one(SQLite::Statement& stmt, int index, const QString& value) {
    stmt.bind(index, value.toStdString());
}
// A field map value: null, whole number, real number or text.
inline void bind_one(SQLite::Statement& stmt, int index, const QVariant& value) {
    if (value.isNull()) {
        stmt.bind(index);
        return;
    }
    switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::Bool:
            stmt.bind(index, static_cast<std::int64_t>(value.toLongLong()));
            return;
        case QMetaType::Double:
            stmt.bind(index, value.toDouble());
            return;
        default:
            stmt.bind(index, value.toString().toStdString());
            return;
    }
}
template <typename T>
void bind_one(SQLite::Statement& stmt, int index, const std::optional<T>& value) {
    if (value) {
        bind_one(stmt, index, *value);
    } else {
        stmt.bind(index);
    }
}

template <typename... Args>
void bind_all(SQLite::Statement& stmt, const Args&... args) {
    int index = 1;
    (bind_one(stmt, index++, args), ...);
}

// Column text as a QString (UTF-8); a null column gives a null QString, a stored empty text
// an empty one.
inline QString text(const SQLite::Column& column) {
    if (column.isNull()) {
        return QString();
    }
    // getText, not getBlob: for an empty value the blob pointer is null, which would read back
    // as a null string.
    // getText before getBytes, so the length is that of the text form.
    const char* data = column.getText();
    return QString::fromUtf8(data, column.getBytes());
}

}  // namespace kel::sql
