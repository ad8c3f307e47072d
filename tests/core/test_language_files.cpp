// The five delivered language files against each other and against the code that shows them.
//
// Where the program puts a colon after a translated text ("Status:", "Failed to add order: …",
// "Found 2 potential duplicates:\n…"), a text that already ends in a colon or in a placeholder
// reads "…: 2:" on screen. The keys concerned are found by reading the program's own source at
// test time, so a new label or message is checked the day it is written.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <optional>

namespace {

// These are the base names of the JSON files in the i18n folder. load_languages() gives up if one
// of them cannot be read, and "en" is the file the others are measured against.
const QStringList kLanguages = {"sr", "en", "de", "es", "zh"};

// KEL_SOURCE_DIR has to be defined by the build as a string literal, because QStringLiteral needs
// one at compile time. The tests expect an i18n folder directly beneath it.
QString source_dir() {
    return QStringLiteral(KEL_SOURCE_DIR);
}

// ---- reading C++ source -------------------------------------------------------------------

struct Token {
    // Keywords come out as Ident too, so later steps must tell `if` or `return` from a name by
    // themselves. Literals have kinds of their own, so a word inside a string is never taken for a
    // variable.
    enum Kind { Ident, Str, Chr, Num, Punct };
    Kind kind;
    QString text;  // a literal's value without quotes, escapes resolved
    // The 1-based line on which the token starts, also for a literal that runs over several lines.
    int line;
};

bool is_ident_start(QChar c) {
    return c.isLetter() || c == QLatin1Char('_');
}
bool is_ident_char(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// Splits C++ source into tokens; comments and preprocessor lines are dropped.
QList<Token> tokenize(const QString& src) {
    // Joining these pairs matters to the scan: `==` must not look like an assignment's `=`, `+=`
    // must not look like `+`, and `::` must not look like two single colons. `>>` is not listed,
    // so nested template brackets close as two `>` tokens.
    static const QStringList kTwoChar = {"::", "->", "+=", "-=", "++", "--", "==", "!=",
                                         "<=", ">=", "&&", "||", "*=", "/=", "|=", "&="};
    // A prefix counts only when a quote follows it directly. `u':'` therefore becomes one Chr
    // token holding ":", while a variable called `u` or `L` stays an Ident.
    static const QStringList kPrefixes = {"u", "u8", "U", "L", "R", "uR", "u8R", "UR", "LR"};
    QList<Token> out;
    int line = 1;
    // Stays true until something other than white space is met on the line, so that a `#` starts a
    // directive only there.
    bool line_start = true;
    const int n = static_cast<int>(src.size());
    int i = 0;
    // Expects `i` on the opening quote and leaves it just past the closing one, moving the shared
    // `i` and `line` along. A literal that is never closed runs to the end of the source.
    auto read_quoted = [&](QChar quote) {
        QString value;
        ++i;
        while (i < n && src[i] != quote) {
            if (src[i] == QLatin1Char('\\') && i + 1 < n) {
                // `\n` and `\t` become the real control characters; after any other backslash the
                // next character is taken as it is, so `\"` adds a quote and `\\` one backslash.
                const QChar e = src[i + 1];
                value += e == QLatin1Char('n')   ? QChar('\n')
                         : e == QLatin1Char('t') ? QChar('\t')
                                                 : e;
                // Both characters are consumed together, otherwise an escaped quote would be seen
                // by the loop condition and end the literal early.
                i += 2;
            } else {
                if (src[i] == QLatin1Char('\n')) {
                    ++line;
                }
                value += src[i++];
            }
        }
        ++i;
        return value;
    };
    while (i < n) {
        const QChar c = src[i];
        if (c == QLatin1Char('\n')) {
            ++line;
            ++i;
            line_start = true;
            continue;
        }
        if (c.isSpace()) {
            ++i;
            continue;
        }
        if (c == QLatin1Char('#') && line_start) {
            while (i < n && src[i] != QLatin1Char('\n')) {
                // A backslash at the end of the line continues the directive, so the newline is
                // counted and skipped here. The newline that really ends the directive is left for
                // the main loop, which counts it and sets `line_start` again.
                if (src[i] == QLatin1Char('\\') && i + 1 < n && src[i + 1] == QLatin1Char('\n')) {
                    ++line;
                    ++i;
                }
                ++i;
            }
            continue;
        }
        line_start = false;
        // Comment marks inside a literal never get here, because a literal is consumed whole by
        // the branches below. Near the end of the source mid() returns fewer characters and simply
        // does not match.
        if (src.mid(i, 2) == QLatin1String("//")) {
            while (i < n && src[i] != QLatin1Char('\n')) {
                ++i;
            }
            continue;
        }
        if (src.mid(i, 2) == QLatin1String("/*")) {
            const int end = static_cast<int>(src.indexOf(QLatin1String("*/"), i + 2));
            const int stop = end < 0 ? n : end + 2;
            line += static_cast<int>(src.mid(i, stop - i).count(QLatin1Char('\n')));
            i = stop;
            continue;
        }
        // Kept before any literal is read, since reading one may advance `line` past the line
        // where the token began.
        const int start_line = line;
        if (is_ident_start(c)) {
            int j = i;
            while (j < n && is_ident_char(src[j])) {
                ++j;
            }
            const QString word = src.mid(i, j - i);
            if (j < n && kPrefixes.contains(word) &&
                (src[j] == QLatin1Char('"') || src[j] == QLatin1Char('\''))) {
                i = j;
                if (word.endsWith(QLatin1Char('R')) && src[j] == QLatin1Char('"')) {
                    // Raw string: R"delim( ... )delim"
                    const int paren = static_cast<int>(src.indexOf(QLatin1Char('('), j));
                    // The text between the quote and the bracket is the delimiter: for `R"src(` it
                    // is `src`, so the literal ends at `)src"`. Quotes and backslashes before that
                    // are plain content, which is why read_quoted() is not used here.
                    const QString close =
                        QLatin1Char(')') + src.mid(j + 1, paren - j - 1) + QLatin1Char('"');
                    const int end = static_cast<int>(src.indexOf(close, paren));
                    const QString value = src.mid(paren + 1, end - paren - 1);
                    line += static_cast<int>(value.count(QLatin1Char('\n')));
                    out.append({Token::Str, value, start_line});
                    i = end + static_cast<int>(close.size());
                } else {
                    const QChar quote = src[i];
                    out.append({quote == QLatin1Char('"') ? Token::Str : Token::Chr,
                                read_quoted(quote), start_line});
                }
                continue;
            }
            out.append({Token::Ident, word, start_line});
            i = j;
        } else if (c.isDigit()) {
            int j = i;
            // Letters, dots and digit separators belong to the number, so `0x1F`, `1.5f` and
            // `1'000` are one token each. Without the separator, the quote in `1'000` would open a
            // character literal and swallow the code after it.
            while (j < n && (is_ident_char(src[j]) || src[j] == QLatin1Char('.') ||
                             src[j] == QLatin1Char('\''))) {
                ++j;
            }
            out.append({Token::Num, src.mid(i, j - i), start_line});
            i = j;
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            out.append(
                {c == QLatin1Char('"') ? Token::Str : Token::Chr, read_quoted(c), start_line});
        } else if (kTwoChar.contains(src.mid(i, 2))) {
            out.append({Token::Punct, src.mid(i, 2), start_line});
            i += 2;
        } else {
            out.append({Token::Punct, QString(c), start_line});
            ++i;
        }
    }
    return out;
}

// A source file as the scan sees it. Its position in the list is the file index used by Range and
// by the methods of ColonScan.
struct SourceFile {
    QString name;  // relative to the scanned folder
    QList<Token> tokens;
    // Decides whether colons are looked for in this file. Calls are followed into every file
    // regardless, see resolve_parameter().
    bool uses_catalogue = false;
};

// A half-open stretch of tokens in one file. When `begin` equals `end` it is empty, and resolve()
// finds nothing in it.
struct Range {
    int file;
    int begin;  // first token
    int end;    // one past the last token
};

// The outcome of one scan. Both lists name places as "file:line", where the line is that of the
// operator, the `append` or the format literal and not necessarily that of the key.
struct ScanResult {
    QMap<QString, QStringList> colon_keys;  // key -> "file:line" of each place a colon follows it
    QStringList untraced;                   // "file:line" of colons after text of unknown origin
};

// Finds every place where the program appends ":" to a text and traces that text back to the
// language keys it comes from: a key named in the expression itself, a variable set from one, or
// a parameter of the enclosing function, followed to every call of that function.
class ColonScan {
  public:
    ColonScan(QList<SourceFile> files, QSet<QString> keys)
        : files_(std::move(files)), keys_(std::move(keys)) {}

    // Goes through the tokens once and looks for two patterns: a colon literal joined on by `+`,
    // `+=` or `append`, and a format literal with a colon after a numbered placeholder. The text
    // before the colon is cut out as a Range and handed to resolve().
    ScanResult run() {
        ScanResult result;
        for (int f = 0; f < files_.size(); ++f) {
            if (!files_[f].uses_catalogue) {
                continue;  // no language text is shown from here (log lines, column names)
            }
            const QList<Token>& t = files_[f].tokens;
            for (int i = 0; i < t.size(); ++i) {
                const QString where =
                    files_[f].name + QLatin1Char(':') + QString::number(t[i].line);
                std::optional<Range> operand;
                if (is_punct(t[i], "+") || is_punct(t[i], "+=")) {
                    if (colon_follows(f, i + 1)) {
                        // Only the operand directly before the operator matters: in `a + b + ":"`
                        // the range covers `b`, since operand_start() stops at the first `+`. For
                        // `grown += u':'` it covers `grown`, which resolve() then follows to its
                        // value.
                        operand = Range{f, operand_start(f, i - 1), i};
                    }
                } else if (t[i].kind == Token::Ident && t[i].text == QLatin1String("append") &&
                           i >= 2 && (is_punct(t[i - 1], ".") || is_punct(t[i - 1], "->")) &&
                           i + 1 < t.size() && is_punct(t[i + 1], "(") && colon_follows(f, i + 2)) {
                    // In `tail.append(": ")` the receiver ends two tokens before the parenthesis,
                    // at `i - 2`. The range stops before the dot at `i - 1`, so it holds just
                    // `tail`.
                    operand = Range{f, operand_start(f, i - 2), i - 1};
                }
                if (operand) {
                    const QSet<QString> found = resolve(*operand, 0);
                    for (const QString& key : found) {
                        result.colon_keys[key].append(where);
                    }
                    // An appended colon whose text leads to no key is reported rather than
                    // dropped, so that the test on the real sources can insist on an empty list.
                    if (found.isEmpty()) {
                        result.untraced.append(where);
                    }
                }
                if (t[i].kind == Token::Str) {
                    // "%1: %2".arg(text, …): the text filling %1 gets a colon after it.
                    static const QRegularExpression colon_after_arg(
                        QStringLiteral("%([1-9])\\s*[:：]"));
                    // One literal may hold several such places: "%1: %2" yields 1, while "%1: %2:"
                    // yields 1 and 2. The full-width colon of Chinese text counts as well.
                    auto it = colon_after_arg.globalMatch(t[i].text);
                    QList<int> numbers;
                    while (it.hasNext()) {
                        numbers.append(it.next().captured(1).toInt());
                    }
                    if (!numbers.isEmpty()) {
                        const QList<Range> args = format_args(f, i + 1);
                        for (int number : numbers) {
                            // Placeholder numbers start at 1 and the list at 0. A number beyond
                            // the arguments found is passed over, for example when no `.arg`
                            // follows the literal directly.
                            if (number <= args.size()) {
                                // Unlike an appended colon, a placeholder that leads to no key is
                                // not put into `untraced`; formats are often filled with numbers
                                // or details that never were language texts.
                                for (const QString& key : resolve(args[number - 1], 0)) {
                                    result.colon_keys[key].append(where);
                                }
                            }
                        }
                    }
                }
            }
        }
        return result;
    }

  private:
    static bool is_punct(const Token& t, const char* text) {
        return t.kind == Token::Punct && t.text == QLatin1String(text);
    }

    // Just literals qualify, so the colon of a `?:` expression or a label is ignored. Trimming
    // lets " : " count, and 0xFF1A is the full-width colon.
    static bool starts_with_colon(const Token& t) {
        if (t.kind != Token::Str && t.kind != Token::Chr) {
            return false;
        }
        const QString text = t.text.trimmed();
        return text.startsWith(QLatin1Char(':')) || text.startsWith(QChar(0xFF1A));
    }

    // A literal opening with a colon, possibly wrapped: ":", QStringLiteral(": "),
    // QLatin1Char(':'), QString::fromLatin1(":\n").
    bool colon_follows(int f, int i) const {
        const QList<Token>& t = files_[f].tokens;
        // Names, `::` and opening brackets are skipped as wrapping; the first token of another
        // sort decides. After the `+` in `x + detail + ":"` the walk passes `detail` and stops at
        // the next `+`, so that first `+` is not a match.
        while (i < t.size() &&
               (t[i].kind == Token::Ident || is_punct(t[i], "::") || is_punct(t[i], "("))) {
            ++i;
        }
        return i < t.size() && starts_with_colon(t[i]);
    }

    // `close` must be the index of a closing bracket, which brings the depth to 1. The three
    // bracket kinds share one counter, and -1 means that no partner was found.
    int match_back(int f, int close) const {
        const QList<Token>& t = files_[f].tokens;
        int depth = 0;
        for (int j = close; j >= 0; --j) {
            if (is_punct(t[j], ")") || is_punct(t[j], "]") || is_punct(t[j], "}")) {
                ++depth;
            } else if (is_punct(t[j], "(") || is_punct(t[j], "[") || is_punct(t[j], "{")) {
                if (--depth == 0) {
                    return j;
                }
            }
        }
        return -1;
    }

    // The counterpart of match_back(), with `open` on an opening bracket. If the bracket is never
    // closed it returns the last token instead of -1, so that callers looping up to the result
    // stay inside the list.
    int match_forward(int f, int open) const {
        const QList<Token>& t = files_[f].tokens;
        int depth = 0;
        for (int j = open; j < t.size(); ++j) {
            if (is_punct(t[j], "(") || is_punct(t[j], "[") || is_punct(t[j], "{")) {
                ++depth;
            } else if (is_punct(t[j], ")") || is_punct(t[j], "]") || is_punct(t[j], "}")) {
                if (--depth == 0) {
                    return j;
                }
            }
        }
        return static_cast<int>(t.size()) - 1;
    }

    // The first token of the operand that ends at `end`: a chain of names, calls and member
    // accesses such as `translator.t(QStringLiteral("k")).replace(a, b)`.
    int operand_start(int f, int end) const {
        const QList<Token>& t = files_[f].tokens;
        int j = end;
        while (j >= 0) {
            if (is_punct(t[j], ")") || is_punct(t[j], "]")) {
                const int open = match_back(f, j);
                // A bracket pair after a name or another closing bracket is a call or an index, so
                // the walk goes on with what stands before it. Otherwise the pair is a
                // parenthesised expression and the operand begins at its opening bracket.
                if (open > 0 && (t[open - 1].kind == Token::Ident || is_punct(t[open - 1], ")") ||
                                 is_punct(t[open - 1], "]"))) {
                    j = open - 1;
                    continue;
                }
                return std::max(open, 0);
            }
            // An operator, comma or other punctuation is not part of the chain. If it is the very
            // first token looked at, the resulting range is empty.
            if (t[j].kind == Token::Punct) {
                return j + 1;
            }
            // Steps over the accessor to whatever it is applied to. For `translator.t("k")` the
            // walk starts at `)`, jumps to `t`, then over the dot to `translator`, and stops there
            // because nothing precedes it or the token before is no accessor.
            if (j > 0 &&
                (is_punct(t[j - 1], ".") || is_punct(t[j - 1], "->") || is_punct(t[j - 1], "::"))) {
                j -= 2;
                continue;
            }
            return j;
        }
        return 0;
    }

    // Splits the tokens between `open` and its closing bracket at the top-level commas.
    QList<Range> split_args(int f, int open) const {
        const QList<Token>& t = files_[f].tokens;
        const int close = match_forward(f, open);
        QList<Range> args;
        int begin = open + 1;
        // Commas inside nested brackets belong to an inner call: `(a, g(b, c))` gives two ranges,
        // `a` and `g(b, c)`.
        int depth = 0;
        for (int j = open + 1; j < close; ++j) {
            if (is_punct(t[j], "(") || is_punct(t[j], "[") || is_punct(t[j], "{")) {
                ++depth;
            } else if (is_punct(t[j], ")") || is_punct(t[j], "]") || is_punct(t[j], "}")) {
                --depth;
            } else if (depth == 0 && is_punct(t[j], ",")) {
                args.append({f, begin, j});
                begin = j + 1;
            }
        }
        // Covers the last argument, which has no comma after it. An empty pair of brackets leaves
        // `begin` equal to `close` and so yields no argument.
        if (begin < close) {
            args.append({f, begin, close});
        }
        return args;
    }

    // The arguments of the `.arg(…)` chain after a format literal, numbered as Qt fills them.
    QList<Range> format_args(int f, int i) const {
        const QList<Token>& t = files_[f].tokens;
        // Passes the closing bracket of a wrapper such as `QStringLiteral("%1: %2")`, after which
        // the `.arg` is expected.
        while (i < t.size() && is_punct(t[i], ")")) {
            ++i;
        }
        QList<Range> args;
        while (i + 2 < t.size() && is_punct(t[i], ".") && t[i + 1].text == QLatin1String("arg") &&
               is_punct(t[i + 2], "(")) {
            // Arguments of successive calls go into one list: after `.arg(a, b).arg(c)` it holds
            // a, b and c, and %3 is looked up at index 2.
            args.append(split_args(f, i + 2));
            i = match_forward(f, i + 2) + 1;
        }
        return args;
    }

    // What the scan needs to know of a function to trace a name through it: the names of its
    // parameters by position, and where its body starts.
    struct Function {
        QString name;  // empty for a lambda
        // Position of the name in its file, by which resolve_parameter() tells the definition
        // itself from a call.
        int name_token = -1;
        QStringList params;
        int body_open = -1;
    };

    // The functions and lambdas around token `i`, innermost first.
    QList<Function> enclosing_functions(int f, int i) const {
        static const QStringList kNotFunctions = {"if", "for", "while", "switch", "catch"};
        static const QStringList kQualifiers = {"const", "noexcept", "override", "final",
                                                "mutable"};
        const QList<Token>& t = files_[f].tokens;
        QList<Function> out;
        int depth = 0;
        // Walking backwards, a `}` opens a block that has already ended before `i`, and its `{`
        // closes it again. A `{` met at depth 0 therefore surrounds the starting token.
        for (int j = i; j >= 0; --j) {
            if (is_punct(t[j], "}")) {
                ++depth;
                continue;
            }
            if (!is_punct(t[j], "{")) {
                continue;
            }
            if (depth > 0) {
                --depth;
                continue;
            }
            int p = j - 1;
            if (p >= 2 && t[p].kind == Token::Ident && is_punct(t[p - 1], "->")) {
                p -= 2;  // a trailing return type
            }
            while (p >= 0 && t[p].kind == Token::Ident && kQualifiers.contains(t[p].text)) {
                --p;
            }
            // Blocks without a parameter list, such as `else {`, a class body or a lambda written
            // `[this] {`, are passed over. A name used in such a lambda is then looked up in the
            // function around it.
            if (p < 0 || !is_punct(t[p], ")")) {
                continue;
            }
            int open = match_back(f, p);
            // A constructor's member initialisers: step back to its own parameter list.
            while (open > 1 && t[open - 1].kind == Token::Ident &&
                   (is_punct(t[open - 2], ",") || is_punct(t[open - 2], ":"))) {
                const int before = open - 3;
                // In `public: Foo() {` a colon also stands before the name, but the token before
                // that colon is no closing bracket, so `Foo()` keeps its own list. In
                // `Form(QWidget* parent) : QDialog(parent), translator(x) {` the steps go from
                // `translator` to `QDialog` to `Form`.
                if (before < 0 || !(is_punct(t[before], ")") || is_punct(t[before], "}"))) {
                    break;
                }
                open = match_back(f, before);
            }
            if (open < 1) {
                continue;
            }
            const Token& before_open = t[open - 1];
            const bool lambda = is_punct(before_open, "]");
            // `if (…) {` and its kin look just like a function up to here. They are skipped, and
            // the walk continues outwards to the function that contains them.
            if (!lambda &&
                (before_open.kind != Token::Ident || kNotFunctions.contains(before_open.text))) {
                continue;
            }
            Function fn;
            fn.name = lambda ? QString() : before_open.text;
            fn.name_token = open - 1;
            if (lambda) {
                // A lambda kept in a variable is called by that variable's name.
                const int bracket = match_back(f, open - 1);
                if (bracket >= 2 && is_punct(t[bracket - 1], "=") &&
                    t[bracket - 2].kind == Token::Ident) {
                    fn.name = t[bracket - 2].text;
                    fn.name_token = bracket - 2;
                }
            }
            fn.body_open = j;
            for (const Range& param : split_args(f, open)) {
                QString name;
                // The last identifier before a default value is taken as the name: `const QString&
                // key = {}` gives `key`. The list keeps one entry for each parameter, so its
                // positions match those of the arguments in a call.
                for (int k = param.begin; k < param.end && !is_punct(t[k], "="); ++k) {
                    if (t[k].kind == Token::Ident) {
                        name = t[k].text;
                    }
                }
                fn.params.append(name);
            }
            out.append(fn);
        }
        return out;
    }

    // Returns the language keys an expression can come from. `depth` counts how many names have
    // been followed so far and is raised where resolve_name() is called.
    QSet<QString> resolve(const Range& r, int depth) const {
        const QList<Token>& t = files_[r.file].tokens;
        QSet<QString> found;
        for (int k = r.begin; k < r.end; ++k) {
            // A key named outright settles the matter, and the variables beside it are then not
            // followed. Literals that are not keys, such as the English fallback text, are
            // ignored.
            if (t[k].kind == Token::Str && keys_.contains(t[k].text)) {
                found.insert(t[k].text);
            }
        }
        // The depth limit ends the recursion when a function passes its own parameter on to
        // itself, or two functions call each other with it.
        if (!found.isEmpty() || depth > 5) {
            return found;
        }
        for (int k = r.begin; k < r.end; ++k) {
            if (t[k].kind != Token::Ident) {
                continue;
            }
            // Names of functions and members say nothing about where the text comes from. In
            // `translator.t(key, fallback)` the `t` is left out, while `key` and `fallback` are
            // followed.
            const bool called =
                k + 1 < t.size() && (is_punct(t[k + 1], "(") || is_punct(t[k + 1], "::"));
            const bool member = k > 0 && (is_punct(t[k - 1], ".") || is_punct(t[k - 1], "->") ||
                                          is_punct(t[k - 1], "::"));
            if (!called && !member) {
                found.unite(resolve_name(r.file, k, depth + 1));
            }
        }
        return found;
    }

    // A name in an expression: a parameter (followed to the calls of its function) or a local
    // variable (followed to the value it was last given before this point).
    QSet<QString> resolve_name(int f, int k, int depth) const {
        const QList<Token>& t = files_[f].tokens;
        const QString& name = t[k].text;
        // Works from the innermost function outwards, so a lambda sees its own variables and
        // parameters first and then those of the function it is written in.
        for (const Function& fn : enclosing_functions(f, k)) {
            // Going backwards finds the nearest assignment in the text, whatever branch it stands
            // in. `held.replace(…)` is not an assignment, so `held` still leads to the value it
            // was given before.
            for (int j = k - 1; j > fn.body_open; --j) {
                if (t[j].kind != Token::Ident || t[j].text != name || j + 1 >= t.size()) {
                    continue;
                }
                if (is_punct(t[j + 1], "=")) {
                    int end = j + 2;
                    // The value ends at the first semicolon or comma outside brackets;
                    // match_forward() jumps over bracketed parts, so the commas between call
                    // arguments do not cut it short.
                    while (end < t.size() && !is_punct(t[end], ";") && !is_punct(t[end], ",")) {
                        if (is_punct(t[end], "(") || is_punct(t[end], "[") ||
                            is_punct(t[end], "{")) {
                            end = match_forward(f, end);
                        }
                        ++end;
                    }
                    return resolve({f, j + 2, end}, depth);
                }
                // An initialisation without `=`, such as `QString title(t("k"))` or `QString
                // title{t("k")}`. The type name or the `>` of a template before the variable sets
                // it apart from most plain calls.
                if ((is_punct(t[j + 1], "(") || is_punct(t[j + 1], "{")) && j > 0 &&
                    (t[j - 1].kind == Token::Ident || is_punct(t[j - 1], ">"))) {
                    return resolve({f, j + 2, match_forward(f, j + 1)}, depth);
                }
            }
            // Parameters are considered only after the body, so a parameter that was assigned a
            // new value is traced by that value and not by the callers.
            const int index = static_cast<int>(fn.params.indexOf(name));
            if (index >= 0 && !fn.name.isEmpty()) {
                return resolve_parameter(f, fn, index, depth);
            }
        }
        // A class member or a global ends up here. It yields no key, and a colon appended to it is
        // reported as untraced.
        return {};
    }

    // Collects the keys passed at position `index` in the calls of `fn`, over all files and all
    // call sites. Calls are matched by the bare name, without regard to the class, so functions
    // sharing a name share their keys.
    QSet<QString> resolve_parameter(int def_file, const Function& fn, int index, int depth) const {
        static const QStringList kDefinitionTail = {"const", "noexcept", "override", "final"};
        QSet<QString> found;
        for (int f = 0; f < files_.size(); ++f) {
            const QList<Token>& t = files_[f].tokens;
            for (int k = 0; k + 1 < t.size(); ++k) {
                if (t[k].kind != Token::Ident || t[k].text != fn.name || !is_punct(t[k + 1], "(")) {
                    continue;
                }
                if (f == def_file && k == fn.name_token) {
                    continue;
                }
                const int close = match_forward(f, k + 1);
                if (close + 1 < t.size() && (is_punct(t[close + 1], "{") ||
                                             (t[close + 1].kind == Token::Ident &&
                                              kDefinitionTail.contains(t[close + 1].text)))) {
                    continue;  // another definition of the same name, not a call
                }
                const QList<Range> args = split_args(f, k + 1);
                // A call that relies on a default for this parameter has fewer arguments and
                // contributes nothing. For `fail("Error saving: %1", QStringLiteral("parameter"),
                // …)` and index 1, the second argument supplies the key.
                if (index < args.size()) {
                    found.unite(resolve(args[index], depth));
                }
            }
        }
        return found;
    }

    QList<SourceFile> files_;
    QSet<QString> keys_;
};

QList<SourceFile> read_sources(const QString& folder) {
    QList<SourceFile> files;
    QDirIterator it(folder, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QString text = QString::fromUtf8(file.readAll());
        SourceFile source;
        source.name = QDir(folder).relativeFilePath(file.fileName());
        source.tokens = tokenize(text);
        // Tested on the raw text because tokenize() drops the `#include` lines. Ignoring case lets
        // `Translator` and `get_translator` count too.
        source.uses_catalogue = text.contains(QLatin1String("translator"), Qt::CaseInsensitive) ||
                                text.contains(QLatin1String("i18n/translations.h"));
        files.append(source);
    }
    // QDirIterator promises no order; sorting by name makes the reported places come out the same
    // on each run.
    std::sort(files.begin(), files.end(),
              [](const SourceFile& a, const SourceFile& b) { return a.name < b.name; });
    return files;
}

ScanResult scan_sources(const QString& folder, const QSet<QString>& keys) {
    return ColonScan(read_sources(folder), keys).run();
}

// ---- the language files -------------------------------------------------------------------

QMap<QString, QJsonObject> load_languages(const QString& folder) {
    QMap<QString, QJsonObject> files;
    for (const QString& lang : kLanguages) {
        QFile file(folder + QLatin1Char('/') + lang + QStringLiteral(".json"));
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
        // Also catches a parse error, since the document is then null and holds no object.
        if (!doc.isObject()) {
            return {};
        }
        files.insert(lang, doc.object());
    }
    return files;
}

QStringList placeholders(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("\\{[A-Za-z_][A-Za-z0-9_]*\\}|%[1-9]"));
    QStringList found;
    for (auto it = pattern.globalMatch(text); it.hasNext();) {
        found.append(it.next().captured());
    }
    // Sorted, because a translation may put its placeholders in another order: "{count} of
    // {total}" equals "{total}: {count}". Repeats are kept, so a placeholder used twice in one
    // language must appear twice in the other.
    found.sort();
    return found;
}

// True when a colon written after `text` would double one or follow a bare number or name.
bool ends_badly_before_colon(const QString& text) {
    // "Found {count}" and "Status: " match, the latter because trailing spaces are allowed for.
    // "{count} orders" does not, as its placeholder is not at the end.
    static const QRegularExpression ending(
        QStringLiteral("([:：]|\\{[A-Za-z_][A-Za-z0-9_]*\\}|%[1-9])\\s*$"));
    return ending.match(text).hasMatch();
}

// The range spans the Unicode blocks Cyrillic and Cyrillic Supplement. One such letter is enough,
// which also finds a single look-alike letter in a Latin word.
bool has_cyrillic(const QString& text) {
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.unicode() >= 0x0400 && c.unicode() <= 0x052F; });
}

// QVERIFY here leaves just this helper; the failure is recorded, but the calling test goes on. The
// file is closed when the function returns, so its content is on disk before the scan reads it.
void write_file(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// "file:line" of the first line of `source` that holds `needle`.
QString place(const QString& file, const QByteArray& source, const char* needle) {
    // Counting the newlines before the needle gives the zero-based line, hence the + 1. The needle
    // has to occur in the source for the result to mean anything.
    const qsizetype at = source.indexOf(needle);
    return file + QLatin1Char(':') + QString::number(source.left(at).count('\n') + 1);
}

}  // namespace

// The first test proves the scanner on small made-up sources; the other two apply the helpers to
// the real language files and the program's source.
class TestLanguageFiles : public QObject {
    Q_OBJECT
  private slots:
    // Every way the program has of putting a colon after a text, and the look-alikes that do not.
    void scan_traces_each_way_of_appending_a_colon() {
        QTemporaryDir dir;
        // The look-alikes are `no_colon`, followed by " (", `in_brackets`, followed by "):" which
        // opens with a bracket, and `in_comment`, which the tokenizer drops. The literal " held: "
        // neither starts with a colon nor equals a key.
        const QByteArray widget = R"src(
#include "i18n/translations.h"
            void Widget::build() {
                label->setText(translator.t(QStringLiteral("direct"), QStringLiteral("Direct")) +
                               QStringLiteral(":"));
                show(translator.t(QStringLiteral("chained"), QStringLiteral("Found {count}"))
                         .replace(QStringLiteral("{count}"), n) +
                     QStringLiteral(":\n\n") + rest);
                QString held = translator.t(QStringLiteral("held"));
                held.replace(QStringLiteral("{n}"), x);
                show(held + QLatin1Char(':'));
                show(QStringLiteral("%1: %2").arg(tr_text(translator, "arg_key"), detail));
                QString grown = t(QStringLiteral("plus_equal"));
                grown += u':';
                QString tail = t("appended");
                tail.append(QStringLiteral(": "));
                show(t(QStringLiteral("no_colon")) + QStringLiteral(" (") +
                     t(QStringLiteral("in_brackets")) + QStringLiteral("):"));
                // show(t(QStringLiteral("in_comment")) + QStringLiteral(":"));
                log(QStringLiteral("Error: ") + detail + QStringLiteral(" held: ") + what);
                auto later = [this](const QString& key) { return t(key) + QStringLiteral(":"); };
                later(QStringLiteral("lambda_argument"));
                show(mystery() + QStringLiteral(":"));
            }
            void Widget::fail(const char* log_text, const QString& key, const QString& fallback) {
                box(translator.t(key, fallback) + QStringLiteral(": ") + why);
            }
            void Widget::save() {
                fail("Error saving: %1", QStringLiteral("parameter"), QStringLiteral("Parameter"));
            }
        )src";
        write_file(dir.filePath("ui/widget.cpp"), widget);
        // Here the colon and the key are in different files: `key` is the second parameter of
        // label_of(), so the scan has to find the call in form.cpp and take its second argument.
        write_file(dir.filePath("ui/helpers.cpp"), R"src(
#include "i18n/translations.h"
            QString label_of(const Translator& translator, const QString& key) {
                return translator.t(key) + QStringLiteral(":");
            }
        )src");
        write_file(dir.filePath("ui/form.cpp"), R"src(
            Form::Form(QWidget* parent) : QDialog(parent), translator(get_translator()) {
                form->addRow(label_of(translator, QStringLiteral("helper")), edit);
            }
        )src");
        // Outside the interface a key-like literal before a colon is a column or setting name.
        write_file(dir.filePath("models/reader.cpp"), R"src(
            QString fault(const QString& column) {
                return column + QStringLiteral(": ") + type_name(x);
            }
            void read() {
                fault(QStringLiteral("unused"));
            }
        )src");
        // The look-alikes and `unused` are listed as keys on purpose. Their absence from the
        // result then shows that the scan rejected them, not that it did not know them.
        const QSet<QString> keys = {"direct",     "chained",   "held",     "arg_key",
                                    "plus_equal", "appended",  "no_colon", "in_brackets",
                                    "in_comment", "parameter", "helper",   "lambda_argument",
                                    "unused"};
        const ScanResult result = scan_sources(dir.path(), keys);
        QStringList found = result.colon_keys.keys();
        found.sort();
        QCOMPARE(found, QStringList({"appended", "arg_key", "chained", "direct", "held", "helper",
                                     "lambda_argument", "parameter", "plus_equal"}));
        // The scan reports the line of the `+`, which in the sample is the same line as the key; a
        // sample broken before the `+` would give a different number.
        QCOMPARE(result.colon_keys.value("direct"),
                 QStringList{place("ui/widget.cpp", widget, "\"direct\"")});
        // A colon after text the scan cannot trace is reported, so the scan grows with the code.
        QCOMPARE(result.untraced, QStringList{place("ui/widget.cpp", widget, "mystery()")});
    }

    void every_file_has_the_same_keys_placeholders_and_real_texts() {
        const QMap<QString, QJsonObject> files = load_languages(source_dir() + "/i18n");
        QVERIFY2(!files.isEmpty(), "a language file is missing or not a JSON object");
        const QJsonObject english = files.value("en");
        // Guards against an almost empty English file, with which the loops below would have
        // little to compare and pass.
        QVERIFY(english.size() > 100);
        QStringList faults;
        // English is checked against itself as well, which is how an empty text in the reference
        // file is found. Faults are gathered so that one run lists them all.
        for (const QString& lang : kLanguages) {
            const QJsonObject texts = files.value(lang);
            for (const QString& key : english.keys()) {
                if (!texts.contains(key)) {
                    faults << lang + ": " + key + " is missing";
                    continue;
                }
                const QString text = texts.value(key).toString();
                if (!texts.value(key).isString() || text.trimmed().isEmpty()) {
                    faults << lang + ": " + key + " has no text";
                }
                if (placeholders(text) != placeholders(english.value(key).toString())) {
                    faults << lang + ": " + key + " has placeholders " +
                                  placeholders(text).join(' ') + ", English has " +
                                  placeholders(english.value(key).toString()).join(' ');
                }
                if (lang == QLatin1String("sr") && has_cyrillic(text)) {
                    faults << "sr: " + key + " is written in Cyrillic: " + text;
                }
            }
            // The other direction: the loop above goes by the English keys and cannot see a key
            // that exists only in a translation.
            for (const QString& key : texts.keys()) {
                if (!english.contains(key)) {
                    faults << lang + ": " + key + " is not in the English file";
                }
            }
        }
        // Translated, not copied: the tab titles differ from English in every other language.
        for (const char* lang : {"sr", "de", "es", "zh"}) {
            for (const char* key : {"orders", "customers", "reports", "settings"}) {
                if (files.value(lang).value(key) == english.value(key)) {
                    faults << QString::fromLatin1(lang) + ": " + key + " is the English text";
                }
            }
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    }

    void no_text_ends_where_the_program_adds_a_colon() {
        const QMap<QString, QJsonObject> files = load_languages(source_dir() + "/i18n");
        QVERIFY(!files.isEmpty());
        const QStringList key_list = files.value("en").keys();
        const ScanResult scan =
            scan_sources(source_dir(), QSet<QString>(key_list.begin(), key_list.end()));
        // Checked before the texts are judged, because a colon whose key is unknown would
        // otherwise escape the test unnoticed.
        QVERIFY2(scan.untraced.isEmpty(),
                 qPrintable("a colon follows text the scan cannot trace to a key: " +
                            scan.untraced.join(", ")));
        // If the scan stopped recognising the program's code it would find no keys, and the loop
        // below would pass without checking anything.
        QVERIFY2(scan.colon_keys.size() >= 10, "the scan found almost no labels or messages");
        QStringList faults;
        for (auto it = scan.colon_keys.cbegin(); it != scan.colon_keys.cend(); ++it) {
            for (const QString& lang : kLanguages) {
                // A key missing from a language gives an empty text here, which raises no fault;
                // the test above reports missing keys.
                const QString text = files.value(lang).value(it.key()).toString();
                if (ends_badly_before_colon(text)) {
                    faults << lang + ": " + it.key() + " = \"" + text + "\" gets \":\" at " +
                                  it.value().join(", ");
                }
            }
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed; the interface code is read as
// text and never started.
QTEST_GUILESS_MAIN(TestLanguageFiles)
#include "test_language_files.moc"
