#include "storage/postgres/pg_book_maintenance.h"

#include <fcntl.h>
#include <libpq-fe.h>
#include <unistd.h>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/job_control.h"
#include "platform/logging.h"
#include "storage/postgres/pg_book.h"
#include "storage/postgres/pg_connection.h"
#include "storage/postgres/pg_parts.h"
#include "storage/postgres/pg_schema.h"
#include "storage/sqlite/migrations.h"

namespace kel::storage::postgres {
namespace {
Q_LOGGING_CATEGORY(lcServerBackup, "utils.backup")

namespace fs = std::filesystem;

// How often a running tool is looked at for a cancel and for its progress.
constexpr int kLookMs = 50;
// The rows of a table's data sent to the server in one piece during a restore.
constexpr std::size_t kRowsPerPiece = 1 << 20;
// What is kept of a tool's error output: its message, not a flood.
constexpr qsizetype kErrorTextLimit = 4000;
// A desk that holds one of the book's tables is waited for this long by deleting all data
// before the deletion gives up (the file book's busy time).
constexpr const char* kLockWait = "30s";

const QString kBackupPrefix = QStringLiteral("kel_backup_");
const QString kBackupSuffix = QStringLiteral(".dump");

// The book's tables, made anew by a restore (with the functions of its change announcements).
const char* const kDropBookTables =
    "DROP TABLE IF EXISTS order_status_history, order_items, orders, customers, products, "
    "settings, order_number_counters, schema_version CASCADE";

std::string trimmed(const char* text) {
    std::string out = text != nullptr ? text : "";
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) {
        out.pop_back();
    }
    return out;
}

// The book's address as the server's tools take it: a connection string for `--dbname=`
// without the password, which goes apart, through the tool's environment.
struct ToolLogin {
    QString dbname;
    QByteArray password;
};

ToolLogin tool_login(const std::string& address) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(address.c_str(), &error);
    if (options == nullptr) {
        const std::string why = error != nullptr ? trimmed(error) : "out of memory";
        PQfreemem(error);
        throw std::runtime_error("the address of the server book cannot be read: " + why);
    }
    ToolLogin login;
    std::string text;
    bool timeout = false;
    for (PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
        if (option->val == nullptr) {
            continue;
        }
        const std::string keyword = option->keyword;
        if (keyword == "password") {
            login.password = option->val;
            continue;
        }
        timeout = timeout || keyword == "connect_timeout";
        std::string value;
        for (const char* c = option->val; *c != '\0'; ++c) {
            if (*c == '\'' || *c == '\\') {
                value += '\\';
            }
            value += *c;
        }
        text += keyword + "='" + value + "' ";
    }
    PQconninfoFree(options);
    if (!timeout) {
        // A server that does not answer is given up as the program's own connections give it up.
        text += "connect_timeout='10'";
    }
    login.dbname = QString::fromStdString(text).trimmed();
    return login;
}

// A run of one of PostgreSQL's own tools as a child process: arguments as a list (no shell),
// the password only in its environment. Killed when it is let go of while it still runs.
class ToolRun {
  public:
    ToolRun(const QString& tool, const QStringList& arguments, const ToolLogin& login,
            kel::JobControl* control, bool reads_output)
        : tool_(tool), control_(control) {
        const QString program = QStandardPaths::findExecutable(tool);
        if (program.isEmpty()) {
            throw std::runtime_error(tool.toStdString() +
                                     " was not found; the PostgreSQL client programs "
                                     "(postgresql-client) are needed for backups of a server "
                                     "book");
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (!login.password.isEmpty()) {
            environment.insert(QStringLiteral("PGPASSWORD"), QString::fromUtf8(login.password));
        }
        process_.setProcessEnvironment(environment);
        process_.setProgram(program);
        process_.setArguments(arguments);
        process_.setStandardInputFile(QProcess::nullDevice());
        if (!reads_output) {
            process_.setStandardOutputFile(QProcess::nullDevice());
        }
        process_.start();
        if (!process_.waitForStarted(30000)) {
            throw std::runtime_error(tool.toStdString() + ": " +
                                     process_.errorString().toStdString());
        }
    }

    ~ToolRun() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(10000);
        }
    }
    ToolRun(const ToolRun&) = delete;
    ToolRun& operator=(const ToolRun&) = delete;

    // Waits for the tool to end, calling `tick` between looks; a cancel kills it and throws
    // kel::JobCancelled. True when it ended well; else `error()` says why.
    bool finish(const std::function<void()>& tick = {}) {
        while (process_.state() != QProcess::NotRunning) {
            look();
            if (tick) {
                tick();
            }
            process_.waitForFinished(kLookMs);
        }
        keep_errors();
        return process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
    }

    // The next line of the tool's output, newline included; false at its end. A cancel kills
    // the tool and throws kel::JobCancelled.
    bool next_line(QByteArray& line) {
        for (;;) {
            const qsizetype end = pending_.indexOf('\n', pos_);
            if (end >= 0) {
                line = pending_.mid(pos_, end + 1 - pos_);
                pos_ = end + 1;
                return true;
            }
            if (!fill()) {
                line = pending_.mid(pos_);
                pos_ = pending_.size();
                return !line.isEmpty();
            }
        }
    }

    // The rows of a table in the tool's script, as they come: whole lines appended to `rows`
    // until it holds about `enough` bytes (false) or the rows' end mark "\." is reached and
    // passed (true). Throws when the output ends before the mark.
    bool next_rows(std::string& rows, std::size_t enough) {
        for (;;) {
            if (pending_.size() - pos_ >= 3 && pending_.mid(pos_, 3) == "\\.\n") {
                pos_ += 3;
                return true;
            }
            const qsizetype mark = pending_.indexOf("\n\\.\n", pos_);
            const qsizetype last = mark >= 0 ? mark : pending_.lastIndexOf('\n');
            if (last >= pos_) {
                rows.append(pending_.constData() + pos_, static_cast<std::size_t>(last + 1 - pos_));
                pos_ = last + 1;
                if (mark >= 0) {
                    pos_ += 3;
                    return true;
                }
                if (rows.size() >= enough) {
                    return false;
                }
            }
            if (!fill()) {
                throw std::runtime_error("the archive's rows of a table end early");
            }
        }
    }

    // The whole output, for the small ones (a table of contents, one table's definition).
    QByteArray all_output() {
        QByteArray out;
        QByteArray line;
        while (next_line(line)) {
            out += line;
        }
        return out;
    }

    // Bytes of output read so far.
    qint64 read() const { return read_; }

    // Why the tool failed: its own message, else how it ended.
    QString error() {
        keep_errors();
        QString text = QString::fromUtf8(errors_).trimmed();
        if (text.isEmpty()) {
            text = process_.exitStatus() == QProcess::NormalExit
                       ? QStringLiteral("%1 ended with code %2").arg(tool_).arg(process_.exitCode())
                       : QStringLiteral("%1 stopped: %2").arg(tool_, process_.errorString());
        }
        return text;
    }

  private:
    // Takes in what the tool has written since; false once it has ended and all of its output
    // was taken.
    bool fill() {
        if (pos_ > 0) {
            pending_.remove(0, pos_);
            pos_ = 0;
        }
        for (;;) {
            const QByteArray more = process_.readAllStandardOutput();
            if (!more.isEmpty()) {
                pending_ += more;
                read_ += more.size();
                return true;
            }
            if (process_.state() == QProcess::NotRunning) {
                return false;
            }
            look();
            process_.waitForReadyRead(kLookMs);
        }
    }

    void look() {
        keep_errors();
        if (kel::is_cancelled(control_)) {
            process_.kill();
            process_.waitForFinished(10000);
            throw kel::JobCancelled();
        }
    }
    void keep_errors() {
        const QByteArray more = process_.readAllStandardError();
        if (errors_.size() < kErrorTextLimit) {
            errors_ += more.left(kErrorTextLimit - errors_.size());
        }
    }

    QString tool_;
    kel::JobControl* control_;
    QProcess process_;
    QByteArray errors_;
    qint64 read_ = 0;
    // Output taken in but not yet handed out: from `pos_` on.
    QByteArray pending_;
    qsizetype pos_ = 0;
};

QString timestamp() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
}

struct BackupFile {
    QString path;
    qint64 made_ms = 0;
};

// When a backup was made: the local time in its name (kel_backup_YYYYMMDD_HHMMSS.dump), else
// the file's modification time.
qint64 made_at(const QFileInfo& file) {
    const QString name = file.fileName();
    constexpr qsizetype kStamp = 15;  // "YYYYMMDD_HHMMSS"
    if (name.size() == kBackupPrefix.size() + kStamp + kBackupSuffix.size()) {
        const QDateTime stamp = QDateTime::fromString(name.mid(kBackupPrefix.size(), kStamp),
                                                      QStringLiteral("yyyyMMdd_HHmmss"));
        if (stamp.isValid()) {
            return stamp.toMSecsSinceEpoch();
        }
    }
    return file.lastModified().toMSecsSinceEpoch();
}

// The server book's backups in `folder`, newest first; equal times newest name first. The
// file book's backups (".db") in the same folder are not among them, so neither kind prunes
// the other's.
std::vector<BackupFile> collect_backups(const QString& folder) {
    std::vector<BackupFile> files;
    const QFileInfoList found = QDir(folder).entryInfoList(
        {kBackupPrefix + QLatin1Char('*') + kBackupSuffix}, QDir::Files | QDir::CaseSensitive);
    for (const QFileInfo& file : found) {
        files.push_back({file.absoluteFilePath(), made_at(file)});
    }
    std::sort(files.begin(), files.end(), [](const BackupFile& a, const BackupFile& b) {
        if (a.made_ms != b.made_ms) {
            return a.made_ms > b.made_ms;
        }
        return QFileInfo(a.path).fileName() > QFileInfo(b.path).fileName();
    });
    return files;
}

// Deletes the backups beyond the newest kKeptBackups; `keep` (the one just made) stays and
// takes one of the places.
void prune_backups(const QString& folder, const QString& keep) {
    const QString kept_name = QFileInfo(keep).fileName();
    std::size_t places = PgBookMaintenance::kKeptBackups - 1;
    for (const BackupFile& file : collect_backups(folder)) {
        const QString name = QFileInfo(file.path).fileName();
        if (name == kept_name) {
            continue;
        }
        if (places > 0) {
            --places;
            continue;
        }
        if (QFile::remove(file.path)) {
            kel::log::info(lcServerBackup, QStringLiteral("Removed old backup: ") + name);
        } else {
            kel::log::error(lcServerBackup,
                            QStringLiteral("Backup cleanup error: cannot remove ") + name);
        }
    }
}

// Removes what a backup that was killed left in `folder`: its `.partial` file, once it has not
// grown for an hour (a dump under way, of another copy of the program on this computer that
// shares the folder, writes to it all the time).
void remove_stale_partials(const QString& folder) {
    const QDateTime hour_ago = QDateTime::currentDateTime().addSecs(-3600);
    const QFileInfoList found = QDir(folder).entryInfoList(
        {kBackupPrefix + QLatin1Char('*') + kBackupSuffix + QStringLiteral(".partial")},
        QDir::Files | QDir::CaseSensitive);
    for (const QFileInfo& file : found) {
        if (file.lastModified() < hour_ago && QFile::remove(file.absoluteFilePath())) {
            kel::log::info(lcServerBackup,
                           QStringLiteral("Removed leftover of an interrupted run: ") +
                               file.absoluteFilePath());
        }
    }
}

// Forces a finished file and the name it was given in its folder to disk.
void sync_to_disk(const QString& file, const QString& folder) {
    for (const QString& path : {file, folder}) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
    }
}

QString file_name(const QString& path) {
    return QFileInfo(path).fileName();
}

// What the table of contents of an archive (pg_restore --list) says of it.
struct Contents {
    std::set<std::string> tables;  // tables of the book's schema "public"
    QString foreign;               // the first function, trigger, view or rule not the book's own:
                                   // "trigger orders t1", "function f(integer)"
};

Contents read_contents(const QByteArray& listing) {
    Contents contents;
    // "216; 1259 16471 TABLE public customers postgres"
    static const QRegularExpression entry(QStringLiteral("^\\d+; \\d+ \\d+ (.*)$"));
    static const QStringList foreign_kinds = {QStringLiteral("MATERIALIZED VIEW "),
                                              QStringLiteral("EVENT TRIGGER "),
                                              QStringLiteral("TRIGGER "),
                                              QStringLiteral("VIEW "),
                                              QStringLiteral("RULE "),
                                              QStringLiteral("FUNCTION "),
                                              QStringLiteral("PROCEDURE ")};
    // The book's own change announcements are part of it (a restore makes them anew with this
    // program's definitions).
    static const QSet<QString> own = [] {
        QSet<QString> names;
        for (const std::string& name : kel::pg_schema::change_signal_names()) {
            names.insert(QString::fromStdString(name));
        }
        return names;
    }();
    for (const QByteArray& raw : listing.split('\n')) {
        const QRegularExpressionMatch match = entry.match(QString::fromUtf8(raw).trimmed());
        if (!match.hasMatch()) {
            continue;
        }
        const QString what = match.captured(1);
        if (what.startsWith(QLatin1String("TABLE public "))) {
            const QStringList words = what.split(QLatin1Char(' '));
            if (words.size() >= 3) {
                contents.tables.insert(words[2].toStdString());
            }
            continue;
        }
        for (const QString& kind : foreign_kinds) {
            if (contents.foreign.isEmpty() && what.startsWith(kind)) {
                // The kind, then the schema, the name and the owner: the owner goes.
                QString name = what.mid(kind.size()).section(QLatin1Char(' '), 1);
                name = name.section(QLatin1Char(' '), 0, -2);
                const QString named = kind.trimmed().toLower() + QLatin1Char(' ') + name;
                if (!own.contains(named)) {
                    contents.foreign = named;
                }
            }
        }
    }
    return contents;
}

// The columns of each table an archive makes, read from its definitions
// (pg_restore --schema-only): "CREATE TABLE public.orders (" up to ");".
std::map<std::string, std::vector<std::string>> read_columns(const QByteArray& schema) {
    std::map<std::string, std::vector<std::string>> columns;
    static const QRegularExpression table(
        QStringLiteral("^CREATE TABLE public\\.\"?([^\" (]+)\"? \\($"));
    std::vector<std::string>* open = nullptr;
    for (const QByteArray& raw : schema.split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (open == nullptr) {
            const QRegularExpressionMatch match = table.match(line);
            if (match.hasMatch()) {
                open = &columns[match.captured(1).toStdString()];
            }
            continue;
        }
        if (line.startsWith(QLatin1Char(')'))) {
            open = nullptr;
            continue;
        }
        QString name = line.trimmed().section(QLatin1Char(' '), 0, 0);
        if (name == QLatin1String("CONSTRAINT") || name.isEmpty()) {
            continue;
        }
        name.remove(QLatin1Char('"'));
        open->push_back(name.toStdString());
    }
    return columns;
}

// The version recorded in an archive's schema_version table; -1 when it records none.
int read_version(const QByteArray& data) {
    bool rows = false;
    for (const QByteArray& raw : data.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith("COPY ")) {
            rows = true;
            continue;
        }
        if (rows) {
            bool ok = false;
            const int version = line.toInt(&ok);
            return ok ? version : -1;
        }
    }
    return -1;
}

FileRefusal check_archive(const QString& path, const ToolLogin& login, QString* detail,
                          kel::JobControl* control) {
    const auto say = [detail](const QString& text) {
        if (detail != nullptr) {
            *detail = text;
        }
    };
    if (!QFileInfo(path).isFile()) {
        say(path);
        return FileRefusal::NotFound;
    }
    // The first read: a file that is no archive of pg_dump fails here.
    Contents contents;
    {
        ToolRun list(QStringLiteral("pg_restore"), {QStringLiteral("--list"), path}, login, control,
                     true);
        const QByteArray listing = list.all_output();
        if (!list.finish()) {
            say(list.error());
            return FileRefusal::NotADatabase;
        }
        contents = read_contents(listing);
    }
    if (contents.tables.count("schema_version") == 0) {
        say(QStringLiteral("schema_version"));
        return FileRefusal::WrongShape;
    }
    int version = -1;
    {
        ToolRun data(QStringLiteral("pg_restore"),
                     {QStringLiteral("--data-only"), QStringLiteral("--table=schema_version"),
                      QStringLiteral("--file=-"), path},
                     login, control, true);
        const QByteArray rows = data.all_output();
        if (!data.finish()) {
            say(data.error());
            return FileRefusal::Damaged;
        }
        version = read_version(rows);
    }
    // A version this program does not know is a newer program's book when it has the tables of
    // ours; without them the archive is no order book at all, whatever its number.
    const int current = kel::pg_schema::step_count();
    const bool known = version >= 1 && version <= current;
    const kel::migrations::Shape expected = kel::migrations::shape(known ? version : current);
    for (const auto& [table, names] : expected) {
        if (contents.tables.count(table) == 0) {
            say(QString::fromStdString(table));
            return FileRefusal::WrongShape;
        }
    }
    if (!known) {
        if (version < 1) {
            say(QStringLiteral("schema_version"));
            return FileRefusal::WrongShape;
        }
        say(QString::number(version));
        return FileRefusal::Newer;
    }
    if (!contents.foreign.isEmpty()) {
        say(contents.foreign);
        return FileRefusal::ForeignObjects;
    }
    {
        ToolRun schema(QStringLiteral("pg_restore"),
                       {QStringLiteral("--schema-only"), QStringLiteral("--file=-"), path}, login,
                       control, true);
        const QByteArray definitions = schema.all_output();
        if (!schema.finish()) {
            say(schema.error());
            return FileRefusal::Damaged;
        }
        const auto columns = read_columns(definitions);
        for (const auto& [table, names] : expected) {
            const auto found = columns.find(table);
            for (const std::string& column : names) {
                if (found == columns.end() || std::find(found->second.begin(), found->second.end(),
                                                        column) == found->second.end()) {
                    say(QString::fromStdString(found == columns.end() ? table
                                                                      : table + "." + column));
                    return FileRefusal::WrongShape;
                }
            }
        }
    }
    // Every row read once: an archive cut short or damaged fails here.
    {
        ToolRun whole(QStringLiteral("pg_restore"),
                      {QStringLiteral("--file=") + QStringLiteral("/dev/null"), path}, login,
                      control, false);
        if (!whole.finish([&] { kel::report_progress(control, 0, 0); })) {
            say(whole.error());
            return FileRefusal::Damaged;
        }
    }
    kel::stop_if_cancelled(control);
    return FileRefusal::None;
}

// Whether `line` (a line of pg_restore's script) starts a table's rows: "COPY … FROM stdin;".
bool starts_rows(const QByteArray& line) {
    return line.startsWith("COPY ") && line.trimmed().endsWith("FROM stdin;");
}

// Runs the script pg_restore makes of the archive at `path` on `connection`, inside its open
// transaction: the statements as they come, each table's rows through COPY.
void run_restore_script(kel::pg::Connection& connection, const QString& path,
                        const ToolLogin& login, kel::JobControl* control) {
    ToolRun script(QStringLiteral("pg_restore"),
                   {QStringLiteral("--no-owner"), QStringLiteral("--no-privileges"),
                    QStringLiteral("--no-comments"), QStringLiteral("--file=-"), path},
                   login, control, true);
    std::string statements;
    QByteArray line;
    const auto run_statements = [&] {
        if (!statements.empty()) {
            connection.exec_script(statements);
            statements.clear();
        }
    };
    while (script.next_line(line)) {
        if (starts_rows(line)) {
            run_statements();
            bool ended = false;
            connection.copy_in(line.trimmed().toStdString(), [&](std::string& rows) {
                if (!ended) {
                    ended = script.next_rows(rows, kRowsPerPiece);
                }
                kel::report_progress(control, script.read(), 0);
                return !rows.empty();
            });
            continue;
        }
        // The script's own instructions for psql (such as \restrict) are not SQL.
        if (line.startsWith('\\')) {
            continue;
        }
        statements.append(line.constData(), static_cast<std::size_t>(line.size()));
    }
    run_statements();
    if (!script.finish()) {
        throw std::runtime_error(script.error().toStdString());
    }
}

}  // namespace

namespace {

// How many connections to the book the server counts besides `connection` and the window's
// (`window_backend`, 0 for none): other desks, or a tool that someone has open on it. The
// connections that only hear the book's change announcements (kel::pg_schema::kListenerName)
// read and hold nothing; each desk is counted by its window's connection.
long long other_desks(kel::pg::Connection& connection, int window_backend) {
    return connection
        .query(
            "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
            "AND backend_type = 'client backend' AND pid <> pg_backend_pid() AND pid <> $1 "
            "AND application_name IS DISTINCT FROM $2",
            window_backend, kel::pg_schema::kListenerName)
        .scalar();
}

// The role that owns the book's tables when the user may not act as that owner; nothing when
// the user is the owner, a member of it, or a superuser.
std::optional<QString> foreign_owner(kel::pg::Connection& connection) {
    const kel::pg::Result found = connection.exec(
        "SELECT tableowner::text FROM pg_tables WHERE schemaname = current_schema() "
        "AND tablename IN ('orders', 'order_items', 'customers', 'order_status_history', "
        "'order_number_counters', 'settings', 'schema_version', 'products') "
        "AND NOT pg_has_role(tableowner, 'USAGE') ORDER BY tablename LIMIT 1");
    if (found.rows() == 0) {
        return std::nullopt;
    }
    return found.qtext(0, 0);
}

}  // namespace

PgBookMaintenance::PgBookMaintenance(PgBook& book) : book_(book) {}

PgBookMaintenance::~PgBookMaintenance() = default;

bool PgBookMaintenance::prepare_backups(QString* why) {
    // Where the file book keeps its backups: `backups/` in the working folder of the run (the
    // program's data folder).
    const QString folder = QDir::current().filePath(QStringLiteral("backups"));
    std::error_code ec;
    fs::create_directory(QFile::encodeName(folder).toStdString(), ec);
    if (ec) {
        if (why != nullptr) {
            *why = QStringLiteral("cannot create '%1': %2")
                       .arg(folder, QString::fromStdString(ec.message()));
        }
        backup_dir_.clear();
        return false;
    }
    backup_dir_ = folder;
    return true;
}

QString PgBookMaintenance::backup_folder() const {
    return backup_dir_;
}

std::optional<QString> PgBookMaintenance::back_up(kel::JobControl* control, QString* error) {
    const auto failed = [error](const QString& why) -> std::optional<QString> {
        kel::log::error(lcServerBackup, QStringLiteral("Backup creation error: ") + why);
        if (error != nullptr) {
            *error = why;
        }
        return std::nullopt;
    };
    // Made anew for each backup, so that a backups folder deleted since is made again.
    QString why;
    if (!prepare_backups(&why)) {
        return failed(why);
    }
    remove_stale_partials(backup_dir_);
    const QString name = kBackupPrefix + timestamp() + kBackupSuffix;
    const QString path = QDir(backup_dir_).filePath(name);
    // Written under a name that is not a backup's, then renamed, so a dump that breaks off
    // never shows up as a backup.
    const QString partial = path + QStringLiteral(".partial");
    try {
        const ToolLogin login = tool_login(book_.address());
        ToolRun dump(
            QStringLiteral("pg_dump"),
            {QStringLiteral("--format=custom"), QStringLiteral("--no-password"),
             QStringLiteral("--file=") + partial, QStringLiteral("--dbname=") + login.dbname},
            login, control, false);
        const bool done =
            dump.finish([&] { kel::report_progress(control, QFileInfo(partial).size(), 0); });
        if (!done) {
            QFile::remove(partial);
            return failed(dump.error());
        }
        // Replaces a backup made earlier in the same second, as the file book's backups do.
        if (::rename(QFile::encodeName(partial).constData(), QFile::encodeName(path).constData()) !=
            0) {
            const QString reason = QString::fromLocal8Bit(std::strerror(errno));
            QFile::remove(partial);
            return failed(QStringLiteral("cannot rename '%1': %2").arg(partial, reason));
        }
        sync_to_disk(path, backup_dir_);
    } catch (const kel::JobCancelled&) {
        QFile::remove(partial);
        kel::log::info(lcServerBackup, QStringLiteral("Backup cancelled: ") + name);
        throw;
    } catch (const std::exception& e) {
        QFile::remove(partial);
        return failed(QString::fromUtf8(e.what()));
    }
    kel::log::info(lcServerBackup, QStringLiteral("Backup created: ") + name);
    prune_backups(backup_dir_, path);
    return path;
}

FileRefusal PgBookMaintenance::check_file(const QString& path, QString* detail,
                                          kel::JobControl* control) {
    try {
        return check_archive(path, tool_login(book_.address()), detail, control);
    } catch (const kel::JobCancelled&) {
        throw;
    } catch (const std::exception& e) {
        if (detail != nullptr) {
            *detail = QString::fromUtf8(e.what());
        }
        return FileRefusal::Failed;
    }
}

void PgBookMaintenance::release() {
    // The window's connection stays: it holds no lock while idle, and the next use after the
    // restore reads the restored tables. It is only left out of the count of other desks.
    kel::pg::Connection& window = book_.connection();
    window.rollback();
    window_backend_ = window.backend_pid();
}

RestoreResult PgBookMaintenance::restore(const QString& path, kel::JobControl* control) {
    RestoreResult result;
    const auto refuse = [&result](FileRefusal why, const QString& detail) {
        result.refusal = why;
        result.detail = detail;
        return result;
    };
    if (!QFileInfo(path).isFile()) {
        kel::log::error(lcServerBackup, QStringLiteral("Backup file not found: ") + path);
        return refuse(FileRefusal::NotFound, path);
    }
    try {
        const ToolLogin login = tool_login(book_.address());
        kel::pg::Connection connection(book_.address());
        // Another desk working in the book would lose what it does while the tables are
        // replaced, or write into the ones going away.
        // Replacing the book's tables is for the role that owns them; a desk's login would
        // fail at the first of them.
        if (const std::optional<QString> owner = foreign_owner(connection)) {
            const QString user = connection.query("SELECT current_user::text").qtext(0, 0);
            const QString why = QStringLiteral(
                                    "only the owner of the order book's tables (%1) "
                                    "may restore it; signed in as %2")
                                    .arg(*owner, user);
            kel::log::error(lcServerBackup, QStringLiteral("Restore error: ") + why);
            return refuse(FileRefusal::Failed, why);
        }
        const long long others = other_desks(connection, window_backend_);
        if (others > 0) {
            kel::log::error(lcServerBackup,
                            QStringLiteral("Restore error: the order book is open at %1 other "
                                           "connection(s) to the server")
                                .arg(others));
            return refuse(FileRefusal::InUse, QString::number(others));
        }
        QString detail;
        const FileRefusal unfit = check_archive(path, login, &detail, control);
        if (unfit == FileRefusal::Newer) {
            kel::log::error(lcServerBackup,
                            QStringLiteral("Restore error: %1 is an order book of a newer program "
                                           "(schema version %2; this one knows up to %3)")
                                .arg(file_name(path), detail)
                                .arg(kel::pg_schema::step_count()));
            return refuse(unfit, detail);
        }
        if (unfit != FileRefusal::None) {
            kel::log::error(lcServerBackup,
                            QStringLiteral("Restore error: %1 is not a usable order book (%2)")
                                .arg(file_name(path), detail));
            return refuse(unfit, detail);
        }
        // One transaction: the book's tables go, the archive's come, and the book is brought
        // to this program's version; a failure or a cancel anywhere leaves the book as it was.
        kel::pg::in_transaction(connection, [&] {
            connection.exec_script(kDropBookTables);
            connection.exec_script(kel::pg_schema::drop_change_signals());
            run_restore_script(connection, path, login, control);
            // The script empties the search path for its own statements; the steps name the
            // tables as the program does.
            connection.exec_script("RESET search_path");
            kel::pg_schema::upgrade_in_transaction(connection);
            kel::pg_schema::make_change_signals(connection);
            // The last moment a cancel leaves everything as it was.
            kel::stop_if_cancelled(control);
        });
    } catch (const kel::JobCancelled&) {
        kel::log::info(
            lcServerBackup,
            QStringLiteral("Restore cancelled; the database is unchanged: ") + file_name(path));
        throw;
    } catch (const std::exception& e) {
        kel::log::error(lcServerBackup,
                        QStringLiteral("Restore error: ") + QString::fromUtf8(e.what()));
        return refuse(FileRefusal::Failed, QString::fromUtf8(e.what()));
    }
    kel::log::info(lcServerBackup, QStringLiteral("Database restored from: ") + file_name(path));
    result.restored = true;
    return result;
}

int PgBookMaintenance::current_version() const {
    return kel::pg_schema::step_count();
}

DeleteAllResult PgBookMaintenance::delete_all_data(
    const std::function<void(EmptiedPart)>& emptied) {
    const auto tell = [&emptied](EmptiedPart part) {
        if (emptied) {
            emptied(part);
        }
    };
    kel::pg::Connection& connection = book_.connection();
    DeleteAllResult result;
    // Another desk would find its orders gone under its hands (or write some back), so the
    // book is emptied only with nobody else in it; and only by the owner of its tables, the
    // role that looks after the book, not by each desk's login.
    if (const std::optional<QString> owner = foreign_owner(connection)) {
        result.refusal = DeleteAllRefusal::NotOwner;
        result.owner = *owner;
        result.user = connection.query("SELECT current_user::text").qtext(0, 0);
        kel::log::error(lcServerBackup,
                        QStringLiteral("Delete all refused: %1 is not the owner of the order "
                                       "book's tables (%2)")
                            .arg(result.user, result.owner));
        return result;
    }
    result.other_desks = other_desks(connection, book_.window_backend());
    if (result.other_desks > 0) {
        result.refusal = DeleteAllRefusal::OtherDesks;
        kel::log::error(lcServerBackup,
                        QStringLiteral("Delete all refused: the order book is open at %1 other "
                                       "connection(s) to the server")
                            .arg(result.other_desks));
        return result;
    }
    // Each table is emptied whole (TRUNCATE), its identity restarted, so new ids start again
    // at 1. A table is truncated together with the ones that refer to it (CASCADE): those are
    // empty by then. TRUNCATE gives the tables' room back to the server at its commit.
    kel::pg::in_transaction(connection, [&] {
        connection.exec_script(std::string("SET LOCAL lock_timeout = '") + kLockWait + "'");
        connection.exec_script("TRUNCATE order_status_history RESTART IDENTITY");
        tell(EmptiedPart::StatusHistory);
        connection.exec_script("TRUNCATE order_items RESTART IDENTITY");
        tell(EmptiedPart::OrderItems);
        connection.exec_script("TRUNCATE orders RESTART IDENTITY CASCADE");
        tell(EmptiedPart::Orders);
        connection.exec_script("TRUNCATE customers RESTART IDENTITY CASCADE");
        connection.exec_script("TRUNCATE products RESTART IDENTITY CASCADE");
        // With no orders left, each year's numbers start again from the first.
        connection.exec_script("TRUNCATE order_number_counters");
        tell(EmptiedPart::Customers);
    });
    result.space_given_back = true;
    return result;
}

std::unique_ptr<BookMaintenance> make_book_maintenance(PgBook& book) {
    return std::make_unique<PgBookMaintenance>(book);
}

}  // namespace kel::storage::postgres
