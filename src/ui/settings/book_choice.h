#pragma once

#include <QString>
#include <QStringList>
#include <string>

// Which book the program opens when it is started without --database: the file on this
// computer, or a book on a PostgreSQL server. The choice is kept per user in QSettings (the
// address parts only; a password never goes there).
namespace kel::ui {

struct BookChoice {
    bool on_server = false;
    QString host;
    int port = 5432;
    QString database;
    QString user;
    // The sslmode asked for; "verify-full" unless the user chose otherwise.
    QString sslmode = QStringLiteral("verify-full");

    // The sslmodes offered, strongest first.
    static QStringList sslmodes();

    // The stored choice (the file book when nothing was stored).
    static BookChoice load();
    void save() const;

    // The server's address as a postgresql:// URI with the chosen sslmode; a host that is a
    // folder (a Unix socket) goes into the query part.
    std::string address() const;
    // Whether host and database are filled in, so that the address names a book.
    bool complete() const;

    bool operator==(const BookChoice&) const = default;
};

}  // namespace kel::ui
