#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <utility>

#include "platform/job_control.h"

class QProgressDialog;
class QWidget;

// Runs a long job on a worker thread while the window stays responsive: the caller waits in
// an event loop of its own (the window repaints, timers run), a window-modal progress dialog
// with a Cancel button appears once the job has taken longer than kShowDelayMs (a quick job
// shows nothing), and the job's progress reaches the dialog through queued signals. The call
// returns when the job has ended, on the calling (GUI) thread.
//
// A job that reads or writes the book opens its own connection to the file: the GUI's shared
// connection is never used from the worker.
class ProgressTask {
  public:
    static constexpr int kShowDelayMs = 300;

    // Whether the user may stop the job. A job that must not stop half-way shows no Cancel
    // button, and Escape or closing the dialog do nothing while it runs.
    enum class Stoppable { Yes, No };

    // Runs `job` and returns true when it ran to its end, false when it stopped because the
    // user cancelled (it threw kel::JobCancelled). Any other exception of the job is thrown
    // again here, on the calling thread. `label` is the dialog's text; when `describe` is
    // given, the text follows the job's progress (`done` of `total`) from then on.
    static bool run(QWidget* parent, const QString& label,
                    const std::function<void(kel::JobControl&)>& job,
                    Stoppable stoppable = Stoppable::Yes,
                    const std::function<QString(qint64 done, qint64 total)>& describe = {});

    // The same for a job with a result: the result, or nothing when cancelled.
    template <typename Job>
    static auto run_for(QWidget* parent, const QString& label, Job&& job,
                        Stoppable stoppable = Stoppable::Yes)
        -> std::optional<decltype(job(std::declval<kel::JobControl&>()))> {
        std::optional<decltype(job(std::declval<kel::JobControl&>()))> result;
        if (!run(
                parent, label, [&](kel::JobControl& control) { result.emplace(job(control)); },
                stoppable)) {
            return std::nullopt;
        }
        return result;
    }

    // The dialog of the job now running, nullptr when none runs.
    static QProgressDialog* current_dialog();

    // --- test seam ---
    // The next job is cancelled, as if by the Cancel button, as soon as it has reported its
    // progress `reports` times (0: no cancellation).
    static void cancel_next_after_reports(int reports);
};
