#pragma once

#include <QString>
#include <string>

struct lxw_workbook;
struct lxw_worksheet;

// A workbook with one named worksheet, filled row by row from column A: numbers as numeric
// cells, texts as text cells, missing values as empty cells. Rows go to disk as they are
// finished (the library's constant-memory mode), so a large export does not hold the sheet in
// memory. The workbook is written to a temporary file beside the target and moved into place
// by `commit`, so a failed or abandoned export leaves no broken file under the target's name.
namespace kel {

class XlsxWriter {
  public:
    // Throws std::runtime_error when the workbook cannot be started beside `path`.
    XlsxWriter(const QString& path, const QString& sheet_name);
    ~XlsxWriter();
    XlsxWriter(const XlsxWriter&) = delete;
    XlsxWriter& operator=(const XlsxWriter&) = delete;

    void add_null();
    void add_number(double value);
    // `utf8` is a zero-terminated UTF-8 text.
    void add_text(const char* utf8);
    void end_row();

    // Finishes the workbook and replaces the target; throws std::runtime_error on failure.
    void commit();

  private:
    void check(int error, const char* what);
    void discard() noexcept;

    QString target_;
    std::string temp_path_;
    lxw_workbook* workbook_ = nullptr;
    lxw_worksheet* sheet_ = nullptr;
    unsigned row_ = 0;
    unsigned short col_ = 0;
};

}  // namespace kel
