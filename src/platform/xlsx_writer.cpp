#include "platform/xlsx_writer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryFile>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "platform/utf8_text.h"

namespace kel {
namespace {

const QString kTempMarker = QStringLiteral(".kelwick-");

static_assert(XlsxWriter::kMaxSheetRows == LXW_ROW_MAX,
              "a worksheet's rows, as the library has it");

std::atomic<unsigned> g_sheet_rows{XlsxWriter::kMaxSheetRows};

std::runtime_error failure(const QString& text) {
    return std::runtime_error(text.toStdString());
}

QString system_reason(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

// Permission bits for a new file as the process would create it (0666 less the umask).
mode_t new_file_mode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

std::string local(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// A hidden name beside `target` that nothing else uses: ".<name>.kelwick-XXXXXX".
QString hidden_name(const QFileInfo& target) {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString suffix;
    for (int i = 0; i < 6; ++i) {
        suffix += QLatin1Char(kChars[QRandomGenerator::global()->bounded(62)]);
    }
    return target.absoluteDir().filePath(QStringLiteral(".") + target.fileName() + kTempMarker +
                                         suffix);
}

// The first `max_chars` characters of a UTF-8 text, never splitting a character; the whole
// text when it is not longer. `cut` tells whether anything was left off.
std::size_t utf8_prefix_bytes(const char* text, long max_chars, bool& cut) {
    long chars = 0;
    std::size_t i = 0;
    for (; text[i] != '\0'; ++i) {
        // Every byte that does not continue a character starts one.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (chars == max_chars) {
                cut = true;
                return i;
            }
            ++chars;
        }
    }
    cut = false;
    return i;
}

// Whether the library writes `c` as "_xHHHH_": the control characters that XML cannot hold
// (tab and line feed it keeps).
bool written_as_escape(char c) {
    const auto code = static_cast<unsigned char>(c);
    return code < 0x20 && c != '\t' && c != '\n';
}

// Whether text[i..] is written "_xHHHH_": the form in which a workbook carries a character
// that XML cannot hold (a control character), and which a spreadsheet reads back as that
// character. "_xHHHH" before a control character counts too: that character is written
// "_x00HH_", whose underscore closes the sequence.
bool is_character_escape(std::string_view text, std::size_t i) {
    if (i + 7 > text.size() || text[i] != '_' || text[i + 1] != 'x' ||
        (text[i + 6] != '_' && !written_as_escape(text[i + 6]))) {
        return false;
    }
    for (std::size_t k = i + 2; k < i + 6; ++k) {
        if (std::isxdigit(static_cast<unsigned char>(text[k])) == 0) {
            return false;
        }
    }
    return true;
}

// A text that itself holds "_xHHHH_" would be read back as the character it names; its
// underscore is written as "_x005F_" so that the text reads back as it was. Returns false
// when the text holds no such sequence.
bool escape_literal_escapes(std::string_view text, std::string& escaped) {
    std::size_t i = text.find("_x");
    while (i != std::string_view::npos && !is_character_escape(text, i)) {
        i = text.find("_x", i + 1);
    }
    if (i == std::string_view::npos) {
        return false;
    }
    escaped.assign(text.substr(0, i));
    for (; i < text.size(); ++i) {
        if (is_character_escape(text, i)) {
            escaped += "_x005F";
        }
        escaped += text[i];
    }
    return true;
}

}  // namespace

void XlsxWriter::limit_sheet_rows(unsigned rows) {
    g_sheet_rows.store(rows == 0 ? kMaxSheetRows : std::max(rows, 2U));
}

XlsxWriter::XlsxWriter(const QString& path, const QString& sheet_name,
                       const std::vector<std::string>& header)
    : target_(path), sheet_name_(sheet_name), header_(header), sheet_rows_(g_sheet_rows.load()) {
    const QFileInfo info(path);
    if (info.isSymLink()) {
        target_ = info.symLinkTarget();
    }
    const QFileInfo target(target_);
    // An unnamed file in the target's folder: it vanishes by itself if the export ends in any
    // other way than `commit`. The library writes it through its /proc name.
    fd_ = ::open(local(target.absolutePath()).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
        lib_path_ = "/proc/self/fd/" + std::to_string(fd_);
    } else {
        QTemporaryFile temp(hidden_name(target).chopped(6) + QStringLiteral("XXXXXX"));
        temp.setAutoRemove(false);
        if (!temp.open()) {
            throw failure(QStringLiteral("cannot create %1: %2").arg(path, temp.errorString()));
        }
        named_temp_ = local(temp.fileName());
        temp.close();
        fd_ = ::open(named_temp_.c_str(), O_RDWR | O_CLOEXEC);
        if (fd_ < 0) {
            const int code = errno;
            discard();
            throw failure(QStringLiteral("cannot create %1: %2").arg(path, system_reason(code)));
        }
        lib_path_ = named_temp_;
    }
    // The lock tells a later start that this file is still being written.
    ::flock(fd_, LOCK_EX | LOCK_NB);

    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    workbook_ = workbook_new_opt(lib_path_.c_str(), &options);
    if (workbook_ == nullptr) {
        discard();
        throw failure(QStringLiteral("cannot start the workbook %1").arg(path));
    }
    add_sheet();
}

void XlsxWriter::add_sheet() {
    ++sheets_;
    const QString name =
        sheets_ == 1 ? sheet_name_ : QStringLiteral("%1 (%2)").arg(sheet_name_).arg(sheets_);
    sheet_ = workbook_add_worksheet(workbook_, name.toUtf8().constData());
    if (sheet_ == nullptr) {
        discard();
        throw failure(QStringLiteral("cannot add the worksheet %1 to %2").arg(name, target_));
    }
    row_ = 0;
    col_ = 0;
    if (!header_.empty()) {
        for (const std::string& title : header_) {
            write_text(title.c_str());
        }
        ++row_;
        col_ = 0;
    }
}

void XlsxWriter::make_room() {
    if (col_ == 0 && row_ >= sheet_rows_) {
        add_sheet();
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
    if (!named_temp_.empty()) {
        std::remove(named_temp_.c_str());
        named_temp_.clear();
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void XlsxWriter::check(int error, const char* what) {
    if (error != LXW_NO_ERROR) {
        const int code = errno;
        QString reason = QString::fromUtf8(lxw_strerror(static_cast<lxw_error>(error)));
        if (code != 0) {
            reason += QStringLiteral(" (") + system_reason(code) + QLatin1Char(')');
        }
        discard();
        throw failure(QStringLiteral("%1 (row %2, column %3): %4")
                          .arg(QString::fromUtf8(what))
                          .arg(row_ + 1)
                          .arg(col_ + 1)
                          .arg(reason));
    }
}

void XlsxWriter::add_null() {
    make_room();
    ++col_;
}

void XlsxWriter::add_number(double value) {
    if (!std::isfinite(value)) {
        // A spreadsheet has no numeric infinity or NaN; the value is kept as its text.
        add_text(std::isnan(value) ? "nan" : (value < 0 ? "-inf" : "inf"));
        return;
    }
    make_room();
    errno = 0;
    check(worksheet_write_number(sheet_, row_, col_, value, nullptr), "cannot write a number");
    ++col_;
}

void XlsxWriter::add_text(const char* utf8) {
    make_room();
    write_text(utf8);
}

void XlsxWriter::write_text(const char* utf8) {
    std::string mended;
    if (kel::mend_utf8(utf8, mended)) {
        ++mended_cells_;
        utf8 = mended.c_str();
    }
    bool cut = false;
    const std::size_t bytes = utf8_prefix_bytes(utf8, kMaxCellChars, cut);
    if (cut) {
        // A cell holds at most kMaxCellChars characters; the rest of the text is left off
        // and counted, so the workbook still comes out whole.
        ++cut_cells_;
    }
    const std::string_view kept(utf8, bytes);
    std::string copy;
    const char* written = utf8;
    if (escape_literal_escapes(kept, copy)) {
        written = copy.c_str();
    } else if (cut) {
        copy.assign(kept);
        written = copy.c_str();
    }
    errno = 0;
    check(worksheet_write_string(sheet_, row_, col_, written, nullptr), "cannot write a text");
    ++col_;
}

void XlsxWriter::end_row() {
    make_room();
    ++row_;
    col_ = 0;
}

void XlsxWriter::commit() {
    if (workbook_ == nullptr) {
        throw failure(QStringLiteral("the workbook %1 was abandoned").arg(target_));
    }
    errno = 0;
    const lxw_error closed = workbook_close(workbook_);
    const int close_code = errno;
    workbook_ = nullptr;
    sheet_ = nullptr;
    const auto give_up = [this](const QString& reason) {
        discard();
        throw failure(QStringLiteral("cannot write %1: %2").arg(target_, reason));
    };
    if (closed != LXW_NO_ERROR) {
        QString reason = QString::fromUtf8(lxw_strerror(closed));
        if (close_code != 0) {
            reason += QStringLiteral(" (") + system_reason(close_code) + QLatin1Char(')');
        }
        give_up(reason);
    }
    // Everything on disk before the file takes the target's name.
    if (::fsync(fd_) != 0) {
        give_up(system_reason(errno));
    }
    const std::string target = local(target_);
    struct stat existing {};
    const mode_t mode =
        ::stat(target.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : new_file_mode();
    ::fchmod(fd_, mode);
    if (named_temp_.empty()) {
        // The unnamed file gets a hidden name first (a link cannot replace a file), then is
        // renamed over the target in one step.
        const QFileInfo info(target_);
        for (int attempt = 0; named_temp_.empty(); ++attempt) {
            const std::string candidate = local(hidden_name(info));
            if (::linkat(AT_FDCWD, lib_path_.c_str(), AT_FDCWD, candidate.c_str(),
                         AT_SYMLINK_FOLLOW) == 0) {
                named_temp_ = candidate;
            } else if (errno != EEXIST || attempt > 10) {
                give_up(system_reason(errno));
            }
        }
    }
    if (std::rename(named_temp_.c_str(), target.c_str()) != 0) {
        give_up(system_reason(errno));
    }
    named_temp_.clear();
    discard();
}

int XlsxWriter::remove_abandoned_files(const QString& folder) {
    const QDir dir(folder);
    int removed = 0;
    const QStringList names =
        dir.entryList({QStringLiteral(".*") + kTempMarker + QStringLiteral("??????")},
                      QDir::Files | QDir::Hidden | QDir::CaseSensitive);
    for (const QString& name : names) {
        const std::string path = local(dir.filePath(name));
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        // A file still locked belongs to an export that is running now.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(path.c_str()) == 0) {
            ++removed;
        }
        ::close(fd);
    }
    return removed;
}

}  // namespace kel
