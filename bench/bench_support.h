#pragma once

// Small pieces every benchmark uses: medians and this process's peak resident memory.
#include <QByteArray>
#include <QFile>
#include <algorithm>
#include <vector>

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

}  // namespace kel::bench
