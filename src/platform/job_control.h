#pragma once

#include <QtGlobal>
#include <exception>

// What a long job (an export, a backup, a restore, demo data) sees of whoever runs it: a place
// to say how far it has got, and whether the user asked it to stop. The job runs on a worker
// thread; both calls are safe from there.
namespace kel {

// Thrown by a job that stops because the user cancelled it; whoever runs the job tells the
// user, and the job itself leaves nothing half-made behind.
class JobCancelled : public std::exception {
  public:
    const char* what() const noexcept override { return "cancelled by the user"; }
};

class JobControl {
  public:
    virtual ~JobControl() = default;
    // `done` of `total` units (rows, orders, pages or bytes); `total` is 0 when not known.
    virtual void report(qint64 done, qint64 total) = 0;
    virtual bool cancelled() const = 0;
    // Throws JobCancelled once the user has cancelled.
    void stop_if_cancelled() const {
        if (cancelled()) {
            throw JobCancelled();
        }
    }
};

// The same for code that may run without anyone watching (`control` null).
inline void report_progress(JobControl* control, qint64 done, qint64 total) {
    if (control != nullptr) {
        control->report(done, total);
    }
}
inline bool is_cancelled(const JobControl* control) {
    return control != nullptr && control->cancelled();
}
inline void stop_if_cancelled(const JobControl* control) {
    if (control != nullptr) {
        control->stop_if_cancelled();
    }
}

}  // namespace kel
