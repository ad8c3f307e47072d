#include "platform/xlsx_writer.h"

#include <sys/stat.h>
#include <xlsxwriter.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace kel {
namespace {

std::runtime_error failure(const QString& text) {
    return std::runtime_error(text.toStdString());
}

// Permission bits for a new file as the process would create it (0666 less the umask).
mode_t new_file_mode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

XlsxWriter::XlsxWriter(const QString& path, const QString& sheet_name) : target_(path) {
    const QFileInfo info(path);
    if (info.isSymLink()) {
        target_ = info.symLinkTarget();
    }
    const QFileInfo target(target_);
    QTemporaryFile temp(target.absoluteDir().filePath(QStringLiteral(".") + target.fileName() +
                                                      QStringLiteral(".XXXXXX")));
    temp.setAutoRemove(false);
    if (!temp.open()) {
        throw failure(QStringLiteral("cannot create %1: %2").arg(path, temp.errorString()));
    }
    temp_path_ = QFile::encodeName(temp.fileName()).toStdString();
    temp.close();

    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    workbook_ = workbook_new_opt(temp_path_.c_str(), &options);
    if (workbook_ != nullptr) {
        sheet_ = workbook_add_worksheet(workbook_, sheet_name.toUtf8().constData());
    }
    if (sheet_ == nullptr) {
        discard();
        throw failure(QStringLiteral("cannot start the workbook %1").arg(path));
    }
}

XlsxWriter::~XlsxWriter() {
    discard();
}

void XlsxWriter::discard() noexcept {
    if (workbook_ != nullptr) {
        lxw_workbook_free(workbook_);
        workbook_ = nullptr;
        sheet_ = nullptr;
    }
    if (!temp_path_.empty()) {
        std::remove(temp_path_.c_str());
        temp_path_.clear();
    }
}

void XlsxWriter::check(int error, const char* what) {
    if (error != LXW_NO_ERROR) {
        const QString reason = QString::fromUtf8(lxw_strerror(static_cast<lxw_error>(error)));
        discard();
        throw failure(QStringLiteral("%1 (row %2, column %3): %4")
                          .arg(QString::fromUtf8(what))
                          .arg(row_ + 1)
                          .arg(col_ + 1)
                          .arg(reason));
    }
}

void XlsxWriter::add_null() {
    ++col_;
}

void XlsxWriter::add_number(double value) {
    if (!std::isfinite(value)) {
        // A spreadsheet has no numeric infinity or NaN; the value is kept as its text.
        add_text(std::isnan(value) ? "nan" : (value < 0 ? "-inf" : "inf"));
        return;
    }
    check(worksheet_write_number(sheet_, row_, col_, value, nullptr), "cannot write a number");
    ++col_;
}

void XlsxWriter::add_text(const char* utf8) {
    check(worksheet_write_string(sheet_, row_, col_, utf8, nullptr), "cannot write a text");
    ++col_;
}

void XlsxWriter::end_row() {
    ++row_;
    col_ = 0;
}

void XlsxWriter::commit() {
    if (workbook_ == nullptr) {
        throw failure(QStringLiteral("the workbook %1 was abandoned").arg(target_));
    }
    const lxw_error closed = workbook_close(workbook_);
    workbook_ = nullptr;
    sheet_ = nullptr;
    if (closed != LXW_NO_ERROR) {
        const QString reason = QString::fromUtf8(lxw_strerror(closed));
        discard();
        throw failure(QStringLiteral("cannot write %1: %2").arg(target_, reason));
    }
    const std::string target = QFile::encodeName(target_).toStdString();
    struct stat existing {};
    const mode_t mode =
        ::stat(target.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : new_file_mode();
    ::chmod(temp_path_.c_str(), mode);
    if (std::rename(temp_path_.c_str(), target.c_str()) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        discard();
        throw failure(QStringLiteral("cannot write %1: %2").arg(target_, reason));
    }
    temp_path_.clear();
}

}  // namespace kel
