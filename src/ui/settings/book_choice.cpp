/*
 * Reads and writes the book choice through QSettings and turns it into a connection URI. load()
 * checks the port and sslmode it reads and falls back to the struct's defaults, while save()
 * writes the fields as they stand. address() joins the trimmed parts without asking whether they
 * are filled in; complete() answers that for a caller about to connect.
 */
#include "ui/settings/book_choice.h"

#include <QSettings>
#include <QUrl>

namespace kel::ui {
namespace {

const QString kKind = QStringLiteral("book/kind");
const QString kHost = QStringLiteral("book/host");
const QString kPort = QStringLiteral("book/port");
const QString kDatabase = QStringLiteral("book/database");
const QString kUser = QStringLiteral("book/user");
const QString kSslmode = QStringLiteral("book/sslmode");

// Percent-encoding yields ASCII only, so fromLatin1 loses nothing, and a '/', '@' or ':' inside a
// value cannot be taken for a URI separator.
QString encoded(const QString& text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

}  // namespace

QStringList BookChoice::sslmodes() {
    return {QStringLiteral("verify-full"), QStringLiteral("verify-ca"), QStringLiteral("require"),
            QStringLiteral("prefer"), QStringLiteral("disable")};
}

BookChoice BookChoice::load() {
    const QSettings settings;
    BookChoice choice;
    choice.on_server = settings.value(kKind).toString() == QLatin1String("server");
    choice.host = settings.value(kHost).toString();
    bool number = false;
    const int port = settings.value(kPort).toInt(&number);
    // A missing, non-numeric or out-of-range port (0 or 65536, say) leaves the default 5432.
    if (number && port > 0 && port < 65536) {
        choice.port = port;
    }
    choice.database = settings.value(kDatabase).toString();
    choice.user = settings.value(kUser).toString();
    const QString sslmode = settings.value(kSslmode).toString();
    // A missing or unknown mode leaves verify-full, so a loaded choice carries one of the listed
    // modes.
    if (sslmodes().contains(sslmode)) {
        choice.sslmode = sslmode;
    }
    return choice;
}

void BookChoice::save() const {
    QSettings settings;
    settings.setValue(kKind, on_server ? QStringLiteral("server") : QStringLiteral("file"));
    settings.setValue(kHost, host);
    settings.setValue(kPort, port);
    settings.setValue(kDatabase, database);
    settings.setValue(kUser, user);
    settings.setValue(kSslmode, sslmode);
}

bool BookChoice::complete() const {
    return !host.trimmed().isEmpty() && !database.trimmed().isEmpty();
}

std::string BookChoice::address() const {
    const QString name = host.trimmed();
    QStringList query;
    QString uri = QStringLiteral("postgresql://");
    const QString who = user.trimmed();
    if (name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('@'))) {
        // A socket folder has slashes of its own: it cannot stand in the authority part.
        query << QStringLiteral("host=") + encoded(name)
              << QStringLiteral("port=") + QString::number(port);
        if (!who.isEmpty()) {
            query << QStringLiteral("user=") + encoded(who);
        }
    } else {
        if (!who.isEmpty()) {
            uri += encoded(who) + QLatin1Char('@');
        }
        // An IPv6 address needs square brackets, as its own colons would run into the one before
        // the port: ::1 with port 5432 gives [::1]:5432.
        uri += name.contains(QLatin1Char(':')) ? QLatin1Char('[') + name + QLatin1Char(']')
                                               : encoded(name);
        uri += QLatin1Char(':') + QString::number(port);
    }
    uri += QLatin1Char('/') + encoded(database.trimmed());
    query << QStringLiteral("sslmode=") + sslmode;
    return (uri + QLatin1Char('?') + query.join(QLatin1Char('&'))).toStdString();
}

}  // namespace kel::ui
