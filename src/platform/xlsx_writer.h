#pragma once

#include <QString>
#include <string>
#include <vector>

struct lxw_workbook;
struct lxw_worksheet;

// A workbook of named worksheets, filled row by row from column A: numbers as numeric cells,
// texts as text cells, missing values as empty cells. Every worksheet starts with the header
// row. A worksheet holds at most kMaxSheetRows rows (the header among them); the rows past
// that go on in a further worksheet ("Orders", "Orders (2)", "Orders (3)", ...), started only
// when a row is there to fill it. Rows go to disk as they are
// finished (the library's constant-memory mode), so a large export does not hold the sheet in
// memory. The workbook is written to an unnamed file in the target's folder and given the
// target's name by `commit` only once complete, so a failed, abandoned or killed export leaves
// neither a broken file under the target's name nor a temporary file behind. (Where the folder
// cannot hold unnamed files, a hidden ".<name>.kelwick-XXXXXX" file is used instead; a later
// start removes abandoned ones.)
namespace kel {

class XlsxWriter {
  public:
    // The most characters a cell can hold; a longer text is cut to this length.
    static constexpr long kMaxCellChars = 32767;
    // The most rows a worksheet holds in Excel (and in the file format).
    static constexpr unsigned kMaxSheetRows = 1048576;

    // Writes the header row (texts) on the first worksheet, named `sheet_name`. Throws
    // std::runtime_error when the workbook cannot be started beside `path`.
    XlsxWriter(const QString& path, const QString& sheet_name,
               const std::vector<std::string>& header);
    ~XlsxWriter();
    XlsxWriter(const XlsxWriter&) = delete;
    XlsxWriter& operator=(const XlsxWriter&) = delete;

    void add_null();
    void add_number(double value);
    // `utf8` is a zero-terminated text meant as UTF-8; past kMaxCellChars characters it is
    // cut. Ill-formed sequences (bytes of another encoding) become U+FFFD, since a workbook
    // with them is no longer well-formed XML.
    void add_text(const char* utf8);
    void end_row();

    // Finishes the workbook and replaces the target; throws std::runtime_error on failure,
    // with the system's reason where there is one.
    void commit();

    // How many texts were cut to kMaxCellChars.
    long cut_cells() const { return cut_cells_; }
    // How many texts were not well-formed UTF-8 and were written mended.
    long mended_cells() const { return mended_cells_; }

    // How many worksheets the workbook has so far.
    int sheets() const { return sheets_; }

    // Removes the hidden temporary files of exports into `folder` that no running export
    // holds any more; returns how many.
    static int remove_abandoned_files(const QString& folder);

    // --- test seam ---
    // Workbooks started from now on hold at most `rows` rows per worksheet, the header among
    // them (at least 2; 0: kMaxSheetRows again).
    static void limit_sheet_rows(unsigned rows);

  private:
    void check(int error, const char* what);
    void discard() noexcept;
    // Starts the next worksheet with its header row.
    void add_sheet();
    // Moves to the next worksheet when the current one is full, before a row is written.
    void make_room();
    void write_text(const char* utf8);

    QString target_;
    int fd_ = -1;             // the file being written, locked while this writer lives
    std::string lib_path_;    // the name under which the library writes it
    std::string named_temp_;  // the hidden temporary name, when the file has one
    lxw_workbook* workbook_ = nullptr;
    lxw_worksheet* sheet_ = nullptr;
    QString sheet_name_;
    std::vector<std::string> header_;
    unsigned sheet_rows_ = kMaxSheetRows;  // the rows a worksheet holds
    int sheets_ = 0;
    unsigned row_ = 0;
    unsigned short col_ = 0;
    long cut_cells_ = 0;
    long mended_cells_ = 0;
};

}  // namespace kel
