/*
 * Runs a book copy as a console command and turns its events and failures into translated
 * sentences. run_copy_book() passes both book names and a Console to copy_book(), which reports
 * back through the Listener methods while it works. Those reports go to standard output; a refusal
 * or failure goes to standard error and makes the exit code 1. Book names put into the messages
 * pass through shown() first, so a server password is not printed with them.
 */
#include "app/copy_book_command.h"

#include <QElapsedTimer>
#include <QLocale>
#include <QLoggingCategory>
#include <cstdio>
#include <exception>

#include "i18n/translations.h"
#include "platform/app_paths.h"
#include "platform/command_line.h"
#include "storage/book_copy.h"
#include "storage/postgres/pg_connection.h"

namespace {

using kel::storage::book_copy::Refused;

// A book's name as the console shows it: a server address without its password.
QString shown(const std::string& book) {
    return QString::fromStdString(kel::pg::is_server_address(book) ? kel::pg::without_password(book)
                                                                   : book);
}

// Receives the copy's events and prints each as one line. It also serves run_copy_book() and
// refusal_text() as the source of translated text, so all output of the command is in one
// language.
class Console : public kel::storage::book_copy::Listener {
  public:
    // Only the language part of the locale is used: "de_AT" becomes "de". The catalogue is the
    // console's own, so the shared translator and its language are left alone.
    Console() : texts_(QLocale::system().name().section(QLatin1Char('_'), 0, 0), kel::i18n_dir()) {}

    // Looks `key` up, with `fallback` as the English text, then replaces each {name} by its value.
    // Places are named rather than numbered so that a translation may put them in another order; a
    // name missing from `fills` stays in the text as written.
    QString text(const char* key, const char* fallback,
                 const QList<std::pair<const char*, QString>>& fills = {}) const {
        // Fallbacks are read as UTF-8 because some hold characters such as "…"; keys are plain
        // ASCII.
        QString out = texts_.t(QString::fromLatin1(key), QString::fromUtf8(fallback));
        for (const auto& [name, value] : fills) {
            out.replace(QLatin1Char('{') + QString::fromLatin1(name) + QLatin1Char('}'), value);
        }
        return out;
    }
    static void out(const QString& line) {
        // The line is converted to the encoding of the user's locale, which the terminal is
        // expected to use.
        std::printf("%s\n", line.toLocal8Bit().constData());
        // Output into a pipe or file is buffered in blocks; without the flush, progress lines
        // would show up late and in bursts.
        std::fflush(stdout);
    }
    static void error(const QString& line) {
        std::fprintf(stderr, "kelwick: %s\n", line.toLocal8Bit().constData());
    }

    // `done` picks both the key and its fallback, so the two choices must stay in step. Both texts
    // use the same two fills.
    void progress(const std::string& table, long long rows, bool done) override {
        out(text(done ? "copy_book_table_done" : "copy_book_progress",
                 done ? "{table}: {rows} rows copied" : "{table}: {rows} rows so far",
                 {{"table", QString::fromStdString(table)}, {"rows", QString::number(rows)}}));
    }
    void step(Step step) override {
        // Any step other than Checking is announced as the finishing one, so a new Step value
        // needs its own branch here.
        out(step == Step::Checking
                ? text("copy_book_checking", "Checking every value of the order book…")
                : text("copy_book_finishing",
                       "Building the indexes of the copy and comparing it with the order book…"));
    }
    void compared(const std::string& what, const std::string& source, const std::string& target,
                  bool same) override {
        // One arg() call with all four values fills them in a single pass, so a "%1" inside a
        // value is not taken for a place. With equal counts a line reads "orders 120 = 120". These
        // lines are symbols and names only and need no translation.
        out(QStringLiteral("%1 %2 %3 %4")
                .arg(QString::fromStdString(what), QString::fromStdString(source),
                     same ? QStringLiteral("=") : QStringLiteral("≠"),
                     QString::fromStdString(target)));
    }

  private:
    Translator texts_;
};

// Builds the sentence for a refusal. The fallbacks name the same places as the fills beside them,
// so a renamed place must change in both, and in the language files.
QString refusal_text(const Console& console, const Refused& refused) {
    const QString where = shown(refused.where);
    // What this holds depends on the reason: an error text for SourceNotABook and TargetNotABook,
    // a book version for SourceOlder and BookNewer. The other cases do not use it.
    const QString detail = QString::fromStdString(refused.detail);
    switch (refused.reason) {
        case Refused::Reason::SourceMissing:
            return console.text("copy_book_source_missing",
                                "The order book to copy does not exist: {path}", {{"path", where}});
        case Refused::Reason::SourceNotABook:
            return console.text("copy_book_source_not_a_book",
                                "{path} is not an order book of this program ({error})",
                                {{"path", where}, {"error", detail}});
        case Refused::Reason::SourceOlder:
            return console.text(
                "copy_book_source_older",
                "The order book {path} is of an earlier version ({version}) and is not copied. "
                "Open it once with this program, which brings it up to date, then copy it.",
                {{"path", where}, {"version", detail}});
        case Refused::Reason::BookNewer:
            return console.text("copy_book_newer",
                                "The order book {path} was made by a newer version of the program "
                                "(order book version {version}); nothing was copied.",
                                {{"path", where}, {"version", detail}});
        case Refused::Reason::TargetNotABook:
            return console.text("copy_book_target_not_a_book",
                                "{path} is not an order book of this program and is left as it "
                                "is ({error}); nothing was copied.",
                                {{"path", where}, {"error", detail}});
        case Refused::Reason::TargetNotEmpty:
            return console.text("copy_book_target_not_empty",
                                "The target {path} already holds orders or customers. A book is "
                                "copied only into an empty one; nothing was written.",
                                {{"path", where}});
        case Refused::Reason::TargetInUse:
            return console.text("copy_book_target_in_use",
                                "The target {path} is open in another program; nothing was "
                                "written.",
                                {{"path", where}});
        case Refused::Reason::BadValues: {
            QString text = console.text(
                "copy_book_bad_values",
                "{count} values of the order book {path} cannot be stored in the server's typed "
                "columns, so the book is not copied (nothing was written). Correct them in the "
                "program and copy again. The values are listed below.",
                {{"path", where}, {"count", QString::number(refused.bad_count)}});
            // Adds one indented line per listed value: table, key, the order number in brackets
            // when there is one, column and value, as in "orders 17 (A-5) total = abc".
            for (const kel::storage::book_copy::BadValue& bad : refused.bad) {
                text +=
                    QStringLiteral("\n  %1 %2%3 %4 = %5")
                        .arg(QString::fromStdString(bad.table), QString::fromStdString(bad.key),
                             bad.order_number.empty()
                                 ? QString()
                                 : QStringLiteral(" (%1)").arg(
                                       QString::fromStdString(bad.order_number)),
                             QString::fromStdString(bad.column), QString::fromStdString(bad.value));
            }
            // The count may exceed the list: with 250 bad values and 100 listed, the closing "…"
            // shows that there are more.
            if (refused.bad_count > static_cast<long long>(refused.bad.size())) {
                text += QStringLiteral("\n  …");
            }
            return text;
        }
        case Refused::Reason::Mismatch:
            return console.text("copy_book_mismatch",
                                "The copy in {path} does not match the order book it was read "
                                "from, and it was not kept.",
                                {{"path", where}});
    }
    // Each case above returns, so this is reached only with a reason that has no case; the
    // exception's own text then stands in.
    return QString::fromUtf8(refused.what());
}

}  // namespace

// Returns the exit code and lets no std::exception out: a Refused gets its specific sentence, any
// other the general failure text with the error added.
int run_copy_book(const kel::CommandLine& command_line) {
    // The books' own log lines (a schema made, a book opened) are not the console's.
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false\n*.debug=false"));
#ifdef KEL_TEST_SEAMS
    // Tests stop a copy part-way: a pause after every few hundred rows written.
    if (const int pause = qEnvironmentVariableIntValue("KEL_TEST_COPY_PAUSE_MS"); pause > 0) {
        // An unset or non-numeric variable reads as 0, which leaves the copy at full speed.
        kel::storage::book_copy::pause_while_writing_for_tests(pause);
    }
#endif
    Console console;
    const std::string source = command_line.copy_source.toStdString();
    const std::string target = command_line.copy_target.toStdString();
    QElapsedTimer clock;
    // Started before the copy, so the time reported at the end covers the checks as well as the
    // writing.
    clock.start();
    try {
        kel::storage::book_copy::copy_book(source, target, console);
    } catch (const Refused& refused) {
        // This handler stands before the general one because handlers are tried in order, and a
        // refusal must keep its own wording.
        Console::error(refusal_text(console, refused));
        return 1;
    } catch (const std::exception& e) {
        Console::error(
            console.text("copy_book_failed",
                         "The order book could not be copied, and nothing was kept "
                         "in {path}. {error}",
                         {{"path", shown(target)}, {"error", QString::fromUtf8(e.what())}}));
        return 1;
    }
    // Reached only when copy_book() returned without throwing. Dividing by 1000.0 keeps the
    // fraction: 12345 ms is shown as 12.3 s.
    Console::out(console.text(
        "copy_book_done", "The order book was copied to {path} in {seconds} s.",
        {{"path", shown(target)},
         {"seconds", QString::number(static_cast<double>(clock.elapsed()) / 1000.0, 'f', 1)}}));
    return 0;
}
