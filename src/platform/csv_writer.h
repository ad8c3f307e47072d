#pragma once

#include <QSaveFile>
#include <QString>
#include <string>
#include <string_view>

// Comma-separated text for spreadsheets: UTF-8 without a byte-order mark, CR LF after every
// record, a field quoted only when it holds a comma, a double quote, CR or LF (quotes doubled
// inside), a missing value as an empty field. A text that is not well-formed UTF-8 (bytes
// another program stored in another encoding) is written with U+FFFD in place of each
// ill-formed sequence, so the file is always UTF-8.
namespace kel {

// The text of a floating-point value: the shortest decimal form that reads back as the same
// double, with ".0" after a whole number ("50.0", "1234.5", "0.0"); very large or very small
// magnitudes in exponent form ("1e+16", "1e-05"). Infinities give "inf" and "-inf".
std::string csv_float_text(double value);

// Appends one field to `record`, quoted when its characters require it and mended to UTF-8
// when it is not; returns true when it had to be mended.
bool append_csv_text(std::string& record, std::string_view text);

// Writes the records into a temporary file beside the target; only `commit` puts the
// finished file in place, so a failed or abandoned export leaves no partial file under the
// target's name.
class CsvWriter {
  public:
    // Throws std::runtime_error when the temporary file cannot be created.
    explicit CsvWriter(const QString& path);
    CsvWriter(const CsvWriter&) = delete;
    CsvWriter& operator=(const CsvWriter&) = delete;

    void add_null();
    void add_integer(long long value);
    void add_float(double value);
    void add_text(std::string_view text);
    // Ends the current record with CR LF.
    void end_record();

    // Writes everything out, forces it to disk and replaces the target; throws
    // std::runtime_error with the system's reason on failure, keeping the earlier file.
    void commit();

    // How many texts were not well-formed UTF-8 and were written mended.
    long mended_cells() const { return mended_cells_; }

  private:
    void separate();
    void flush_if_full();
    void write_buffer();
    void fail(const QString& what);

    QString path_;
    QSaveFile file_;
    std::string buffer_;
    bool first_field_ = true;
    long mended_cells_ = 0;
};

}  // namespace kel
