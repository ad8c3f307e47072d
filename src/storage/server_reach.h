#pragma once

#include <QObject>
#include <exception>

// The server book's connection was lost: any part of the program that meets such a failure
// (a save on the window's thread, a read on a reader's thread) says so here, and the window
// shows the server as unreachable until it answers again.
namespace kel::storage {

// True when `failure` is the server book's connection going away (the server stopped, the
// network dropped, the connection was ended on the server): nothing of the change was kept.
bool is_connection_lost(const std::exception& failure);

class ServerReach : public QObject {
    Q_OBJECT
  public:
    // Tells every listener that the connection was lost; callable from any thread (the
    // listeners hear it on their own thread).
    void report_lost() { emit lost(); }

  signals:
    void lost();
};

// The one notice of the process.
ServerReach& server_reach();

// Reports to server_reach() when `failure` is a lost connection; says whether it was.
bool report_if_lost(const std::exception& failure);

}  // namespace kel::storage
