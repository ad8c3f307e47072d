#include "storage/postgres/pg_address.h"

#include <libpq-fe.h>
#include <QStringList>
#include <QUrl>

namespace kel::pg {
namespace {

// Whether `host` (one entry of libpq's host or hostaddr list) is this computer: a Unix socket
// folder (an absolute path, or "@name" for an abstract socket), or a loopback name or address.
bool is_local(const QString& host) {
    return host.isEmpty() || host.startsWith(QLatin1Char('/')) ||
           host.startsWith(QLatin1Char('@')) || host == QLatin1String("localhost") ||
           host == QLatin1String("127.0.0.1") || host == QLatin1String("::1");
}

std::string appended(const std::string& uri, const std::string& parameter) {
    return uri + (uri.find('?') == std::string::npos ? "?" : "&") + parameter;
}

}  // namespace

TlsChoice with_tls(const std::string& address) {
    TlsChoice choice;
    choice.address = address;
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(address.c_str(), &error);
    if (options == nullptr) {
        // An address libpq cannot read fails at the connection, with libpq's own message.
        PQfreemem(error);
        choice.sslmode = QStringLiteral("prefer");
        return choice;
    }
    QString sslmode;
    QStringList hosts;
    for (PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
        if (option->val == nullptr) {
            continue;
        }
        const std::string keyword = option->keyword;
        const QString value = QString::fromUtf8(option->val);
        if (keyword == "sslmode") {
            sslmode = value;
        } else if (keyword == "host" || keyword == "hostaddr") {
            hosts += value.split(QLatin1Char(','));
        }
    }
    PQconninfoFree(options);
    if (!sslmode.isEmpty()) {
        choice.sslmode = sslmode;
        return choice;
    }
    if (hosts.isEmpty()) {
        // No host in the address: libpq takes PGHOST, else the local socket.
        hosts += qEnvironmentVariable("PGHOST").split(QLatin1Char(','));
    }
    bool remote = false;
    for (const QString& host : hosts) {
        remote = remote || !is_local(host.trimmed());
    }
    if (!remote) {
        choice.sslmode = QStringLiteral("prefer");
        return choice;
    }
    choice.address = appended(address, "sslmode=verify-full");
    choice.sslmode = QStringLiteral("verify-full");
    choice.added = true;
    return choice;
}

std::string with_password(const std::string& address, const QString& password) {
    return appended(address, "password=" + QUrl::toPercentEncoding(password).toStdString());
}

bool wants_password(const std::string& message) {
    return message.find("no password supplied") != std::string::npos;
}

bool password_refused(const std::string& message) {
    return message.find("password authentication failed") != std::string::npos;
}

}  // namespace kel::pg
