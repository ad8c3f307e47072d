#pragma once

#include <QString>
#include <string>

// The address of a server book as the start of the program prepares it: encryption for a
// server on the network, and a password the user typed.
namespace kel::pg {

// How the connection to the server is protected.
struct TlsChoice {
    std::string address;  // the address to connect with
    QString sslmode;      // the sslmode in force ("verify-full"; "prefer" is libpq's default)
    bool added = false;   // verify-full was added: the server is on the network
};

// A server on another host is reached only encrypted, with its certificate checked against
// the host name (sslmode=verify-full added to the address). An address that names an sslmode
// itself keeps it: the user lowered or raised it on purpose. A Unix socket, localhost,
// 127.0.0.1 and ::1 are left as libpq treats them.
TlsChoice with_tls(const std::string& address);

// `address` (a postgresql:// URI) with `password` added to it, for this run's connections
// only; the password is percent-encoded, so any character may be in it.
std::string with_password(const std::string& address, const QString& password);

// Whether a failed connection's message says that the server wants a password that was not
// given ("fe_sendauth: no password supplied").
bool wants_password(const std::string& message);
// Whether it says that the password given was refused.
bool password_refused(const std::string& message);

}  // namespace kel::pg
