/*
 * Formats values as CSV fields, gathers them in a memory buffer and writes them to a QSaveFile
 * that takes the target's name only at the commit. Each add method first lets separate() place the
 * comma, then appends its text; end_record closes the line and writes the buffer out once it is
 * large enough. The caller ends every record, the last one included, before calling commit. A
 * failed write cancels the file and throws, so the writer is of no further use after an exception.
 */
#include "platform/csv_writer.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "platform/utf8_text.h"

namespace kel {
namespace {

// 1 MiB. The size is looked at only after a whole record, so the buffer can pass it by the length
// of the last one.
constexpr std::size_t kFlushSize = 1 << 20;

}  // namespace

std::string csv_float_text(double value) {
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    if (std::isnan(value)) {
        return "nan";
    }
    // Shortest round-trip digits in exponent form, then laid out the way spreadsheets and
    // most programs print floats: positional between 1e-4 and 1e16, exponent form outside.
    char buf[64];
    // 1234.5 becomes "1.2345e+03" here; below it is taken apart into the digits "12345" and the
    // exponent 3.
    const auto [end, ec] =
        std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    if (ec != std::errc()) {
        return std::to_string(value);
    }
    const std::string_view sci(buf, static_cast<std::size_t>(end - buf));
    const std::size_t e_pos = sci.find('e');
    std::string_view mantissa = sci.substr(0, e_pos);
    int exponent = 0;
    // std::from_chars accepts a minus sign but no plus sign, so a plus is stepped over first.
    std::from_chars(sci.data() + e_pos + 1 + (sci[e_pos + 1] == '+' ? 1 : 0),
                    sci.data() + sci.size(), exponent);
    std::string sign;
    if (!mantissa.empty() && mantissa.front() == '-') {
        sign = "-";
        mantissa.remove_prefix(1);
    }
    std::string digits;
    for (char c : mantissa) {
        if (c != '.') {
            digits.push_back(c);
        }
    }
    const int n = static_cast<int>(digits.size());
    if (exponent < -4 || exponent >= 16) {
        std::string out = sign;
        out += digits.front();
        if (n > 1) {
            out += '.';
            out.append(digits, 1);
        }
        char exp_buf[16];
        // At least two exponent digits, as in "1e-05"; larger exponents take three, as in
        // "1e+100".
        std::snprintf(exp_buf, sizeof exp_buf, "e%c%02d", exponent < 0 ? '-' : '+',
                      exponent < 0 ? -exponent : exponent);
        out += exp_buf;
        return out;
    }
    std::string out = sign;
    if (exponent < 0) {
        // 0.00123 has the digits "123" and the exponent -3: two zeros follow the point, then the
        // digits.
        out += "0.";
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += digits;
    } else if (exponent + 1 >= n) {
        // A whole number: 50 has the digit "5" and the exponent 1, so one zero is added and then
        // ".0". Zero itself comes out as "0.0".
        out += digits;
        out.append(static_cast<std::size_t>(exponent + 1 - n), '0');
        out += ".0";
    } else {
        // The point falls inside the digits: "12345" with the exponent 3 is split after four
        // digits into "1234.5".
        out.append(digits, 0, static_cast<std::size_t>(exponent + 1));
        out += '.';
        out.append(digits, static_cast<std::size_t>(exponent + 1));
    }
    return out;
}

bool append_csv_text(std::string& record, std::string_view text) {
    std::string mended_text;
    const bool mended = mend_utf8(text, mended_text);
    if (mended) {
        // From here `text` views mended_text, which is therefore declared outside this block and
        // lives until the function returns.
        text = mended_text;
    }
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        record.append(text);
        return mended;
    }
    // The text 5" pipe, red is written as "5"" pipe, red".
    record.push_back('"');
    for (char c : text) {
        if (c == '"') {
            record.push_back('"');
        }
        record.push_back(c);
    }
    record.push_back('"');
    return mended;
}

CsvWriter::CsvWriter(const QString& path) : path_(path), file_(path) {
    // The extra 4096 bytes take the record that crosses the limit, so the buffer seldom has to
    // grow.
    buffer_.reserve(kFlushSize + 4096);
    // Unbuffered: every write below goes straight to the system, so its failure (a full
    // disk) is seen at that write, with the system's reason, and never lost in a buffer that
    // the final commit would not report.
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        fail(QStringLiteral("cannot create"));
    }
}

// Always throws, and callers rely on it not returning. The reason is read before the file is
// cancelled, so that it is the one that led here.
void CsvWriter::fail(const QString& what) {
    const QString reason = file_.errorString();
    file_.cancelWriting();
    throw std::runtime_error(QStringLiteral("%1 %2: %3").arg(what, path_, reason).toStdString());
}

void CsvWriter::separate() {
    if (!first_field_) {
        buffer_.push_back(',');
    }
    first_field_ = false;
}

void CsvWriter::add_null() {
    // The comma alone makes the empty field: 1, a null and 2 give "1,,2". An empty text looks the
    // same in the file.
    separate();
}

void CsvWriter::add_integer(long long value) {
    separate();
    // The longest 64-bit value has 20 characters with its sign, so the conversion cannot run out
    // of room.
    char buf[24];
    const auto result = std::to_chars(buf, buf + sizeof buf, value);
    buffer_.append(buf, result.ptr);
}

void CsvWriter::add_float(double value) {
    separate();
    buffer_ += csv_float_text(value);
}

void CsvWriter::add_text(std::string_view text) {
    separate();
    if (append_csv_text(buffer_, text)) {
        ++mended_cells_;
    }
}

void CsvWriter::end_record() {
    buffer_ += "\r\n";
    first_field_ = true;
    flush_if_full();
}

void CsvWriter::flush_if_full() {
    if (buffer_.size() >= kFlushSize) {
        write_buffer();
    }
}

void CsvWriter::write_buffer() {
    const char* data = buffer_.data();
    qint64 left = static_cast<qint64>(buffer_.size());
    while (left > 0) {
        // The system may take less than was offered, so the rest is offered again. Zero counts as
        // a failure too; otherwise the loop could run forever.
        const qint64 written = file_.write(data, left);
        if (written <= 0) {
            fail(QStringLiteral("cannot write"));
        }
        data += written;
        left -= written;
    }
    buffer_.clear();
}

void CsvWriter::commit() {
    // Writes the records still below the flush size.
    write_buffer();
    if (!file_.flush() || file_.error() != QFileDevice::NoError) {
        fail(QStringLiteral("cannot write"));
    }
    // Everything on disk before the file takes the target's name; a failure here (a full
    // disk that the file system reports late) keeps the earlier file.
    if (::fsync(file_.handle()) != 0) {
        // Saved at once, since cancelWriting makes system calls that may change errno.
        const int code = errno;
        file_.cancelWriting();
        throw std::runtime_error(QStringLiteral("cannot write %1: %2")
                                     .arg(path_, QString::fromLocal8Bit(std::strerror(code)))
                                     .toStdString());
    }
    if (!file_.commit()) {
        const QString reason = file_.errorString();
        throw std::runtime_error(
            QStringLiteral("cannot write %1: %2").arg(path_, reason).toStdString());
    }
}

}  // namespace kel
