/*
 * Sends the messages of Qt's logging to a file and to standard error. Setup opens the file and
 * installs the handler; from then on the helpers write through their category, and Qt passes each
 * enabled record to the handler, which formats it once and writes it to both places. Handler,
 * setup and shutdown share one file handle.
 */
#include "platform/logging.h"

#include <cxxabi.h>
#include <QDateTime>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <typeinfo>

namespace kel::log {
namespace {

// Owned by this unit: setup replaces it, shutdown closes it. Null means that records go to
// standard error only.
std::FILE* g_log_file = nullptr;

const char* level_name(QtMsgType type) {
    switch (type) {
        case QtInfoMsg:
            return "INFO";
        case QtWarningMsg:
            return "WARNING";
        case QtCriticalMsg:
            return "ERROR";
        case QtFatalMsg:
            return "CRITICAL";
        case QtDebugMsg:
            break;
    }
    return "DEBUG";
}

void write_record(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // The filter rule in setup already turns debug off, but logging rules from the environment can
    // override it; such records end here.
    if (type == QtDebugMsg) {
        return;
    }
    const char* category = context.category ? context.category : "default";
    const QByteArray line = format_line(QDateTime::currentDateTime(), QString::fromUtf8(category),
                                        QString::fromLatin1(level_name(type)), message)
                                .toUtf8() +
                            '\n';
    if (g_log_file) {
        std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), g_log_file);
        // Flushed after each record, so that the last lines before a crash are not lost in the
        // stdio buffer.
        std::fflush(g_log_file);
    }
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    std::fflush(stderr);
}

// std::exception is polymorphic, so typeid gives the dynamic type behind the reference. When
// demangling fails, the raw type name is used.
QString type_name(const std::exception& failure) {
    int status = 0;
    // The demangler returns a malloc'd buffer, hence std::free as the deleter.
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(typeid(failure).name(), nullptr, nullptr, &status), std::free);
    return QString::fromUtf8(status == 0 && demangled ? demangled.get() : typeid(failure).name());
}

}  // namespace

void setup(const std::filesystem::path& dir) {
    std::error_code ec;
    // With an error code this test does not throw; a failure reads as "no folder", and the
    // creation below then reports the reason.
    if (!std::filesystem::is_directory(dir, ec)) {
        std::filesystem::create_directories(dir, ec);
        if (ec) {
            throw std::runtime_error("cannot create log folder '" + dir.string() +
                                     "': " + ec.message());
        }
    }
    const std::filesystem::path file = dir / "app.log";
    std::FILE* handle = std::fopen(file.c_str(), "ab");
    if (!handle) {
        throw std::runtime_error("cannot open log file '" + file.string() + "'");
    }
    // The earlier file is closed only once the new one is open, so a setup that throws leaves the
    // current log in use.
    if (g_log_file) {
        std::fclose(g_log_file);
    }
    g_log_file = handle;
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    qInstallMessageHandler(write_record);
}

void shutdown() {
    if (g_log_file) {
        std::fclose(g_log_file);
        // Cleared because the handler stays installed and tests this pointer before writing; a
        // second shutdown then does nothing.
        g_log_file = nullptr;
    }
}

QString format_line(const QDateTime& when, const QString& logger, const QString& level,
                    const QString& message) {
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss,zzz")) + QStringLiteral(" - ") +
           logger + QStringLiteral(" - ") + level + QStringLiteral(" - ") + message;
}

void info(Logger logger, const QString& message) {
    // Without noquote, QDebug would put the text in quotes and escape its line breaks, which
    // error_with_trace relies on.
    qCInfo(logger).noquote() << message;
}

void warning(Logger logger, const QString& message) {
    qCWarning(logger).noquote() << message;
}

void error(Logger logger, const QString& message) {
    qCCritical(logger).noquote() << message;
}

void error_with_trace(Logger logger, const QString& message, const std::exception& failure) {
    error(logger, message + QStringLiteral("\nTraceback: exception of type ") + type_name(failure) +
                      QStringLiteral(": ") + QString::fromUtf8(failure.what()));
}

}  // namespace kel::log
