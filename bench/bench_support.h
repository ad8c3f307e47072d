#pragma once

// Small pieces the benchmarks share: medians, this process's memory, a heartbeat that tells
// how long the window could not react, waiting on the event loop, and a throwaway database on
// a server.
#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "storage/postgres/pg_connection.h"

namespace kel::bench {

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A figure in kB from /proc/self/status (e.g. "VmHWM:"), or -1 when it cannot be read.
inline long status_kb(const QByteArray& field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field)) {
            return line.mid(field.size()).trimmed().split(' ').first().toLong();
        }
    }
    return -1;
}

// Peak resident memory of this process in kB, or -1 when it cannot be read.
inline long peak_resident_kb() {
    return status_kb("VmHWM:");
}

// Resident memory of this process now, in kB.
inline long resident_kb() {
    return status_kb("VmRSS:");
}

// Starts the peak over from the current resident size (Linux clear_refs "5").
inline bool reset_peak_resident() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

// Records how late a 1 ms timer on the window's thread fires: the longest lateness is the
// longest time the window could not react.
class Heartbeat {
  public:
    Heartbeat() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    }
    void start() {
        worst_ = 0.0;
        clock_.start();
        last_ = 0;
        timer_.start();
    }
    // The longest lateness since `start` so far, in milliseconds; the heartbeat runs on.
    double peek() {
        tick();
        return worst_;
    }
    // The longest lateness since `start`, in milliseconds.
    double stop() {
        tick();
        timer_.stop();
        return worst_;
    }

  private:
    void tick() {
        const qint64 now = clock_.nsecsElapsed();
        worst_ = std::max(worst_, static_cast<double>(now - last_) / 1e6 - 1.0);
        last_ = now;
    }
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    double worst_ = 0.0;
};

// Runs the event loop, looking every `step_ms`, until `done` holds; false when it did not
// within `limit_ms`.
inline bool wait_until(const std::function<bool()>& done, int limit_ms, int step_ms = 1) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limit_ms) {
            return false;
        }
        QEventLoop loop;
        QTimer::singleShot(step_ms, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Runs the event loop for `ms` milliseconds.
inline void settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// A fresh database named `prefix` and this process's id on the server at `server` for the run;
// dropped when it goes.
struct ServerDatabase {
    ServerDatabase(std::string server_address, const std::string& prefix)
        : server(std::move(server_address)) {
        name = prefix + std::to_string(QCoreApplication::applicationPid());
        kel::pg::Connection admin(server);
        admin.exec_script("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
        admin.exec_script("CREATE DATABASE " + name);
        const std::size_t scheme = server.find("://");
        const std::size_t path = server.find('/', scheme + 3);
        const std::size_t query = server.find('?', scheme + 3);
        address = server.substr(0, std::min(path, query)) + "/" + name +
                  (query == std::string::npos ? std::string() : server.substr(query));
    }
    ~ServerDatabase() {
        try {
            kel::pg::Connection admin(server);
            admin.exec_script("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
        } catch (const std::exception& e) {
            std::printf("could not drop %s: %s\n", name.c_str(), e.what());
        }
    }
    ServerDatabase(const ServerDatabase&) = delete;
    ServerDatabase& operator=(const ServerDatabase&) = delete;
    std::string server;
    std::string name;
    std::string address;
};

}  // namespace kel::bench
