#pragma once

#include <QLoggingCategory>
#include <QString>
#include <exception>
#include <filesystem>

// One log for the whole program: `logs/app.log` plus standard error, one line per record:
// "2025-03-07 14:05:09,123 - <logger> - <LEVEL> - <message>". Every unit declares its own
// logging category (its logger name) and writes through the helpers below; DEBUG is dropped.
namespace kel::log {

// A logger is the accessor that Q_LOGGING_CATEGORY defines for a unit.
using Logger = const QLoggingCategory& (*)();

// Creates `<dir>` (with the folders above it) and opens `<dir>/app.log` for appending, then routes
// every record of level INFO and above there and to standard error. Throws std::runtime_error when
// the folder or the file cannot be made.
void setup(const std::filesystem::path& dir = "logs");

// Stops writing to the file (standard error keeps the records); used by tests and at exit.
void shutdown();

// The line for one record, without the line end.
QString format_line(const QDateTime& when, const QString& logger, const QString& level,
                    const QString& message);

void info(Logger logger, const QString& message);
void warning(Logger logger, const QString& message);
void error(Logger logger, const QString& message);

// An ERROR record followed by what is known of the failure's origin on further lines.
void error_with_trace(Logger logger, const QString& message, const std::exception& failure);

}  // namespace kel::log
