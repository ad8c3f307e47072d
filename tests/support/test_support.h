#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#include "database/db_manager.h"

// A fresh temporary folder with a new `kel.db` holding the full schema.
struct TempDb {
    TempDb();
    QString path(const QString& name = QStringLiteral("kel.db")) const;

    QTemporaryDir dir;
    std::unique_ptr<DatabaseManager> db;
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

// The folder with the reference CSV files.
QString test_data_path(const QString& name);
