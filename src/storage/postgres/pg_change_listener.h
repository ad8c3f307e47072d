#pragma once

#include <functional>
#include <memory>
#include <string>

#include "storage/book_changes.h"

class QSocketNotifier;
class QThread;
class QTimer;

namespace kel::pg {
class Connection;
}

namespace kel::storage::postgres {

// Hears a server book's change announcements on a connection of its own that LISTENs to them.
// The connection is made on a worker thread; once made, its socket is watched on the thread
// that made the listener, where what the server sent is read without waiting. When the
// connection drops, it is made again at once and then every few seconds until the server
// answers; `missed` says that announcements may have been lost meanwhile.
class PgChangeListener : public BookChanges {
    Q_OBJECT
  public:
    // `own_sender` gives the server process of the connection whose announcements are left out
    // (the window's own; 0 leaves none out).
    PgChangeListener(std::string address, std::function<int()> own_sender, QObject* parent);
    ~PgChangeListener() override;

    // True while the listening connection is made and heard.
    bool listening() const { return connection_ != nullptr; }
    // The server process of the listening connection; 0 while there is none.
    int listener_pid() const;
    // How long between two tries to make a dropped connection again (3 s; tests shorten it).
    static int retry_interval_ms;

  signals:
    // The listening connection was made (again).
    void listening_started();

  public slots:
    // Tries to make the connection now when it is not made and no try is under way (the
    // server answers again).
    void reconnect_now() override;

  private:
    void try_connect();
    void on_connected(std::unique_ptr<kel::pg::Connection> connection);
    void on_readable();
    void drop(const char* why);

    std::string address_;
    std::function<int()> own_sender_;
    std::unique_ptr<kel::pg::Connection> connection_;
    QSocketNotifier* notifier_ = nullptr;
    QTimer* retry_ = nullptr;
    QThread* worker_ = nullptr;
    // The connection was made once before: a new one may have missed announcements.
    bool heard_before_ = false;
    // The last try to make the connection failed (and was logged).
    bool failing_ = false;
};

}  // namespace kel::storage::postgres
