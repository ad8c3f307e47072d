/*
 * Keeps a two-state record of the server, reachable or not, and drives the way back. A reported
 * loss shows the banner and starts a repeating timer; each tick runs the probe on a short-lived
 * thread, whose result returns to this object's thread. The first success stops the timer, hides
 * the banner and emits the signal.
 */
#include "ui/shell/server_watch.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QThread>
#include <QTimer>
#include <memory>

#include "i18n/translations.h"
#include "platform/logging.h"

namespace {
Q_LOGGING_CATEGORY(lcServerWatch, "ui.server_watch")
}

int ServerWatch::retry_interval_ms = 3000;

ServerWatch::ServerWatch(std::function<void()> probe, QLabel* banner, QObject* parent)
    : QObject(parent), probe_(std::move(probe)), banner_(banner), timer_(new QTimer(this)) {
    connect(timer_, &QTimer::timeout, this, &ServerWatch::try_now);
    if (banner_) {
        banner_->hide();
    }
    refresh_ui_texts();
}

ServerWatch::~ServerWatch() {
    // A try under way ends within the connection's own time limit; it reports to no one.
    if (worker_ != nullptr) {
        // The thread has no parent, and destroying a QThread that still runs aborts the program,
        // hence the wait before the delete.
        worker_->wait();
        delete worker_;
    }
}

void ServerWatch::refresh_ui_texts() {
    if (banner_) {
        banner_->setText(get_translator().t(
            QStringLiteral("server_unreachable_banner"),
            QStringLiteral("Server unreachable: the order book cannot be saved or read now. "
                           "The window tries again every few seconds and reloads once the "
                           "server answers.")));
    }
}

void ServerWatch::on_lost() {
    // Further failures during one outage neither restart the timer nor log again.
    if (unreachable_) {
        return;
    }
    unreachable_ = true;
    kel::log::warning(lcServerWatch, QStringLiteral("The connection to the server was lost; "
                                                    "trying to reach it every %1 ms")
                                         .arg(retry_interval_ms));
    if (banner_) {
        banner_->show();
    }
    timer_->start(retry_interval_ms);
}

void ServerWatch::try_now() {
    // With ticks every 3000 ms, a try begun at 3000 that lasts until 10000 makes the ticks at 6000
    // and 9000 pass; the next try starts at 12000.
    if (worker_ != nullptr) {
        return;  // the last try has not ended yet
    }
    // Shared by both lambdas, so the flag outlives whichever finishes first.
    auto result = std::make_shared<bool>(false);
    worker_ = QThread::create([probe = probe_, result] {
        try {
            probe();
            *result = true;
        } catch (const std::exception&) {
            *result = false;
        }
    });
    connect(worker_, &QThread::finished, this, [this, result] {
        const bool answered = *result;
        worker_->deleteLater();
        worker_ = nullptr;
        on_tried(answered);
    });
    worker_->start();
}

void ServerWatch::on_tried(bool answered) {
    if (!answered || !unreachable_) {
        return;
    }
    unreachable_ = false;
    timer_->stop();
    if (banner_) {
        banner_->hide();
    }
    kel::log::info(lcServerWatch, QStringLiteral("The server answers again; the lists reload"));
    // Emitted last, with the state already reset, so a receiver that loses the connection again
    // can start a new watch through on_lost.
    emit back();
}
