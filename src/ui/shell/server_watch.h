#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

class QLabel;
class QThread;
class QTimer;

// The window's watch over a server book that stopped answering. When a save or a read lost the
// connection, a banner says that the server is unreachable, and every few seconds a worker
// thread tries a connection of its own; once one goes through, the banner goes and `back`
// tells the window to read its lists anew. The window's thread never waits for the server.
class ServerWatch : public QObject {
    Q_OBJECT
  public:
    // `probe` connects to the server and throws when it cannot (run on the worker thread);
    // `banner` is the window's label for the unreachable state, hidden until needed.
    ServerWatch(std::function<void()> probe, QLabel* banner, QObject* parent);
    ~ServerWatch() override;

    bool unreachable() const { return unreachable_; }
    // Puts the banner's text into the interface language.
    void refresh_ui_texts();
    // How long between two tries (3 s; tests shorten it).
    static int retry_interval_ms;

  signals:
    // The server answers again.
    void back();

  public slots:
    // A save or a read lost the connection.
    void on_lost();

  private:
    void try_now();
    void on_tried(bool answered);

    std::function<void()> probe_;
    QPointer<QLabel> banner_;
    QTimer* timer_ = nullptr;
    QThread* worker_ = nullptr;
    bool unreachable_ = false;
};
