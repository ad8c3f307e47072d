#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#include "storage/sqlite/db_manager.h"
#include "support/test_books.h"

// A fresh book with the full schema for one test: a new `kel.db` in a temporary folder, or on a
// server run (test_backend()) a fresh database on the test server, with the folder for its
// backups. `db` is the file book's manager, null on a server run: a test that uses it works on
// the file book only.
struct TempDb : TempBook {
    TempDb();

    DatabaseManager* db = nullptr;
    // The temporary folder (a file book's `kel.db` is in it).
    const QTemporaryDir& dir = dir_;
};

// A temporary application folder with the built program and its language files.
struct TempAppFolder {
    TempAppFolder();
    QString path(const QString& name = QString()) const;
    QString executable() const;

    // Starts the program (offscreen) from `working_dir` (the application folder when empty).
    std::unique_ptr<QProcess> start(const QString& working_dir = QString()) const;
    // Reads `logs/app.log` under `folder` (the application folder when empty).
    QStringList log_lines(const QString& folder = QString()) const;

    QTemporaryDir dir;
};

// Runs `action` on a stored row count query and returns the single integer it selects.
long long scalar(DatabaseManager& db, const std::string& sql);
// The same on a book of either kind.
inline long long scalar(TempBook& book, const std::string& sql) {
    return book.scalar(sql);
}

// The folder with the reference CSV files.
QString test_data_path(const QString& name);

// A small file system of its own (tmpfs) in a temporary folder, for tests of a full disk.
// Mounting needs root; `mounted` is false elsewhere and the test skips.
struct SmallDisk {
    explicit SmallDisk(qint64 bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    QString path(const QString& name = QString()) const;
    // Writes a file that takes all the room left but about `leave` bytes.
    void fill(qint64 leave = 0, const QString& name = QStringLiteral("filler")) const;

    QTemporaryDir dir;
    bool mounted = false;
};

// For tests of a process killed part-way: from now on the connection counts its steps (every
// row it changes, and every commit just before it happens) and the process kills itself with
// SIGKILL at step `step`. Step 0 never comes.
void kill_at_step(DatabaseManager& db, int step);

// Runs this test program again as a child process with the environment variables `env`
// ("NAME=value") added. Returns its exit code, or -1 when it was killed by a signal.
int run_self_as_child(const QStringList& env, int timeout_ms = 120000);
