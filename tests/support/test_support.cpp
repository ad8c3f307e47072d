#include "support/test_support.h"

#include <SQLiteCpp/Statement.h>
#include <QDir>
#include <QFile>
#include <QTextStream>
#include <stdexcept>

TempDb::TempDb() {
    if (!dir.isValid()) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    db = std::make_unique<DatabaseManager>(path().toStdString());
    db->initialize_database();
}

QString TempDb::path(const QString& name) const {
    return dir.filePath(name);
}

TempAppFolder::TempAppFolder() {
    if (!dir.isValid()) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    QFile::copy(QStringLiteral(KEL_APP_EXECUTABLE), executable());
    QFile::setPermissions(executable(),
                          QFileDevice::ExeOwner | QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QDir().mkpath(path(QStringLiteral("i18n")));
    const QDir i18n(QStringLiteral(KEL_APP_I18N_DIR));
    for (const QString& name : i18n.entryList({QStringLiteral("*.json")}, QDir::Files)) {
        QFile::copy(i18n.filePath(name), path(QStringLiteral("i18n/") + name));
    }
}

QString TempAppFolder::path(const QString& name) const {
    return name.isEmpty() ? dir.path() : dir.filePath(name);
}

QString TempAppFolder::executable() const {
    return dir.filePath(QStringLiteral("kelwick"));
}

std::unique_ptr<QProcess> TempAppFolder::start(const QString& working_dir) const {
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process->setProcessEnvironment(env);
    process->setWorkingDirectory(working_dir.isEmpty() ? path() : working_dir);
    process->start(executable(), {});
    process->waitForStarted();
    return process;
}

QStringList TempAppFolder::log_lines(const QString& folder) const {
    QFile file((folder.isEmpty() ? path() : folder) + QStringLiteral("/logs/app.log"));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

long long scalar(DatabaseManager& db, const std::string& sql) {
    SQLite::Statement stmt(db.connect(), sql);
    if (!stmt.executeStep()) {
        throw std::runtime_error("no row for: " + sql);
    }
    return stmt.getColumn(0).getInt64();
}

QString test_data_path(const QString& name) {
    return QStringLiteral(KEL_TEST_DATA_DIR) + QLatin1Char('/') + name;
}
