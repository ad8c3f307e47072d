#include "ui/common/progress_task.h"

#include <QEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <QThread>
#include <atomic>
#include <exception>

#include "i18n/translations.h"

namespace {

// The bar counts in thousandths, so byte counts of large files fit an int.
constexpr int kBarSteps = 1000;
// Wide enough that a short label does not leave a cramped box.
constexpr int kDialogMinWidth = 360;

std::atomic<int> g_cancel_after_reports{0};
QPointer<QProgressDialog> g_current_dialog;

// Carries a "progress changed" note from the worker to the GUI thread; the note holds no
// values, the receiver reads the newest ones, so a slow GUI never works through a backlog.
class ProgressRelay : public QObject {
    Q_OBJECT
  signals:
    void changed();
};

class Control final : public kel::JobControl {
  public:
    explicit Control(int cancel_after) : cancel_after_(cancel_after) {}

    void report(qint64 done, qint64 total) override {
        done_.store(done, std::memory_order_relaxed);
        total_.store(total, std::memory_order_relaxed);
        if (cancel_after_ > 0 && ++reports_ >= cancel_after_) {
            cancel();
        }
        // One note per visible step of the bar (or per report while the total is unknown,
        // which jobs only do rarely).
        const int step = total > 0 ? static_cast<int>(done * kBarSteps / total) : -1;
        if (step == -1 || last_step_.exchange(step) != step) {
            emit relay.changed();
        }
    }
    bool cancelled() const override { return cancelled_.load(std::memory_order_relaxed); }
    void cancel() { cancelled_.store(true, std::memory_order_relaxed); }

    qint64 done() const { return done_.load(std::memory_order_relaxed); }
    qint64 total() const { return total_.load(std::memory_order_relaxed); }

    ProgressRelay relay;

  private:
    const int cancel_after_;
    int reports_ = 0;  // only the worker counts
    std::atomic<qint64> done_{0};
    std::atomic<qint64> total_{0};
    std::atomic<int> last_step_{-2};
    std::atomic<bool> cancelled_{false};
};

// Keeps the dialog of a job that must not stop on screen: Escape and closing the window are
// swallowed (either would hide the dialog and free the window while the job still runs).
class HoldOpen : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close) {
            event->ignore();
            return true;
        }
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

QProgressDialog* ProgressTask::current_dialog() {
    return g_current_dialog.data();
}

void ProgressTask::cancel_next_after_reports(int reports) {
    g_cancel_after_reports.store(reports);
}

bool ProgressTask::run(QWidget* parent, const QString& label,
                       const std::function<void(kel::JobControl&)>& job, Stoppable stoppable,
                       const std::function<QString(qint64 done, qint64 total)>& describe) {
    const int cancel_after = g_cancel_after_reports.exchange(0);
    Control control(stoppable == Stoppable::Yes ? cancel_after : 0);

    QProgressDialog dialog(label,
                           get_translator().t(QStringLiteral("cancel"), QStringLiteral("Cancel")),
                           0, kBarSteps, parent);
    dialog.setObjectName(QStringLiteral("progress_dialog"));
    dialog.setWindowTitle(parent != nullptr ? parent->window()->windowTitle() : QString());
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setMinimumWidth(kDialogMinWidth);
    dialog.setMinimumDuration(kShowDelayMs);
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    dialog.setValue(0);
    HoldOpen hold_open;
    if (stoppable == Stoppable::Yes) {
        // The Cancel button, closing the dialog and Escape all stop the job.
        QObject::connect(&dialog, &QProgressDialog::canceled, &dialog,
                         [&control] { control.cancel(); });
        QObject::connect(&dialog, &QDialog::rejected, &dialog, [&control] { control.cancel(); });
    } else {
        dialog.setCancelButton(nullptr);
        dialog.installEventFilter(&hold_open);
    }
    // setValue of a modal dialog runs the event loop itself; a note that arrives meanwhile is
    // covered by the values read now.
    bool updating = false;
    QObject::connect(
        &control.relay, &ProgressRelay::changed, &dialog,
        [&] {
            if (updating || dialog.wasCanceled()) {
                return;
            }
            updating = true;
            const qint64 total = control.total();
            if (describe) {
                dialog.setLabelText(describe(control.done(), total));
            }
            if (total <= 0) {
                dialog.setRange(0, 0);
            } else {
                dialog.setRange(0, kBarSteps);
                dialog.setValue(
                    static_cast<int>(qBound<qint64>(0, control.done(), total) * kBarSteps / total));
            }
            updating = false;
        },
        Qt::QueuedConnection);
    const QPointer<QProgressDialog> previous = g_current_dialog;
    g_current_dialog = &dialog;

    bool stopped = false;
    std::exception_ptr failure;
    QThread* worker = QThread::create([&] {
        try {
            job(control);
        } catch (const kel::JobCancelled&) {
            stopped = true;
        } catch (...) {
            failure = std::current_exception();
        }
    });
    worker->setObjectName(QStringLiteral("kelwick-job"));
    QEventLoop loop;
    QObject::connect(worker, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    worker->start();
    loop.exec();
    worker->wait();
    delete worker;

    g_current_dialog = previous;
    dialog.hide();
    if (failure) {
        std::rethrow_exception(failure);
    }
    return !stopped;
}

#include "progress_task.moc"
