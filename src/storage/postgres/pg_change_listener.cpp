#include "storage/postgres/pg_change_listener.h"

#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include "platform/logging.h"
#include "storage/postgres/pg_connection.h"
#include "storage/postgres/pg_schema.h"

namespace kel::storage::postgres {
namespace {
Q_LOGGING_CATEGORY(lcBookChanges, "database.changes")

// "orders:12,15" → "orders" and {"12", "15"}; "orders:*" → "orders" and no keys (any row).
void split_announcement(const std::string& payload, QString& table, QStringList& keys) {
    const QString text = QString::fromStdString(payload);
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    table = colon < 0 ? text : text.left(colon);
    const QString listed = colon < 0 ? QStringLiteral("*") : text.mid(colon + 1);
    keys = listed == QLatin1String("*") ? QStringList()
                                        : listed.split(QLatin1Char(','), Qt::SkipEmptyParts);
}

}  // namespace

int PgChangeListener::retry_interval_ms = 3000;

PgChangeListener::PgChangeListener(std::string address, std::function<int()> own_sender,
                                   QObject* parent)
    : BookChanges(parent),
      address_(std::move(address)),
      own_sender_(std::move(own_sender)),
      retry_(new QTimer(this)) {
    retry_->setSingleShot(true);
    connect(retry_, &QTimer::timeout, this, &PgChangeListener::try_connect);
    try_connect();
}

PgChangeListener::~PgChangeListener() {
    // A try under way ends within the connection's own time limit; it reports to no one.
    if (worker_ != nullptr) {
        worker_->wait();
        delete worker_;
    }
}

int PgChangeListener::listener_pid() const {
    return connection_ ? connection_->backend_pid() : 0;
}

void PgChangeListener::reconnect_now() {
    if (connection_ == nullptr) {
        retry_->stop();
        try_connect();
    }
}

void PgChangeListener::try_connect() {
    if (worker_ != nullptr || connection_ != nullptr) {
        return;
    }
    auto made = std::make_shared<std::unique_ptr<kel::pg::Connection>>();
    auto why = std::make_shared<std::string>();
    worker_ = QThread::create([address = address_, made, why] {
        try {
            auto connection = std::make_unique<kel::pg::Connection>(address);
            // Named, so that what counts the desks in the book passes over it.
            connection->query("SELECT set_config('application_name', $1, false)",
                              kel::pg_schema::kListenerName);
            connection->exec_script(std::string("LISTEN ") + kel::pg_schema::kChangeChannel);
            *made = std::move(connection);
        } catch (const std::exception& e) {
            *why = e.what();
        }
    });
    connect(worker_, &QThread::finished, this, [this, made, why] {
        worker_->deleteLater();
        worker_ = nullptr;
        if (*made) {
            on_connected(std::move(*made));
        } else {
            // Said once while the server stays away, not at every try.
            if (!failing_) {
                kel::log::warning(lcBookChanges,
                                  QStringLiteral("Other desks' changes cannot be heard now (%1); "
                                                 "trying again every %2 ms")
                                      .arg(QString::fromStdString(*why))
                                      .arg(retry_interval_ms));
            }
            failing_ = true;
            retry_->start(retry_interval_ms);
        }
    });
    worker_->start();
}

void PgChangeListener::on_connected(std::unique_ptr<kel::pg::Connection> connection) {
    connection_ = std::move(connection);
    failing_ = false;
    notifier_ = new QSocketNotifier(static_cast<qintptr>(connection_->socket()),
                                    QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &PgChangeListener::on_readable);
    kel::log::info(lcBookChanges, QStringLiteral("Listening for other desks' changes"));
    const bool again = heard_before_;
    heard_before_ = true;
    emit listening_started();
    if (again) {
        emit missed();
    }
    // What arrived while the connection was handed over is read now.
    on_readable();
}

void PgChangeListener::on_readable() {
    if (connection_ == nullptr) {
        return;
    }
    std::vector<kel::pg::Connection::Notification> heard;
    try {
        heard = connection_->take_notifications();
    } catch (const kel::pg::Error& e) {
        drop(e.what());
        return;
    }
    const int own = own_sender_ ? own_sender_() : 0;
    for (const auto& notification : heard) {
        if (notification.channel != kel::pg_schema::kChangeChannel ||
            (own != 0 && notification.sender == own)) {
            continue;
        }
        QString table;
        QStringList keys;
        split_announcement(notification.payload, table, keys);
        emit changed(table, keys);
    }
}

void PgChangeListener::drop(const char* why) {
    kel::log::warning(lcBookChanges,
                      QStringLiteral("The connection that hears other desks' changes dropped "
                                     "(%1); making it again")
                          .arg(QString::fromUtf8(why)));
    // The notifier may be the one whose signal runs this: it goes once the signal returns.
    notifier_->setEnabled(false);
    notifier_->deleteLater();
    notifier_ = nullptr;
    connection_.reset();
    retry_->start(0);
}

}  // namespace kel::storage::postgres
