#include <QProgressDialog>
#include <QPushButton>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <stdexcept>

#include "i18n/translations.h"
#include "ui/common/progress_task.h"

class TestProgressTask : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { get_translator().set_language(QStringLiteral("de")); }

    // The job runs on another thread; its progress reaches the dialog, which is window-modal
    // over the caller's window and carries the label and a translated Cancel; its Cancel stops
    // the job, and the call then says so.
    void progress_reaches_the_dialog_and_cancel_stops_the_job() {
        QWidget window;
        QThread* job_thread = nullptr;
        int seen_value = -1;
        Qt::WindowModality seen_modality = Qt::NonModal;
        QString seen_label;
        QString seen_cancel;
        // Runs inside the caller's wait, on the GUI thread: the event loop is running.
        QTimer::singleShot(0, &window, [&] {
            QProgressDialog* dialog = ProgressTask::current_dialog();
            if (dialog == nullptr) {
                return;  // the job ends on its own later, and the checks below fail
            }
            const bool reached = QTest::qWaitFor([dialog] { return dialog->value() == 300; });
            seen_value = reached ? dialog->value() : -2;
            seen_modality = dialog->windowModality();
            seen_label = dialog->labelText();
            auto* button = dialog->findChild<QPushButton*>();
            if (button != nullptr) {
                seen_cancel = button->text();
                button->click();  // as the user does
            }
        });
        bool reached_end = false;
        const bool finished =
            ProgressTask::run(&window, QStringLiteral("Working"), [&](kel::JobControl& control) {
                job_thread = QThread::currentThread();
                control.report(30, 100);
                for (int i = 0; i < 60000 && !control.cancelled(); ++i) {
                    QThread::msleep(1);
                }
                control.stop_if_cancelled();
                reached_end = true;
            });
        QVERIFY(!finished);
        QVERIFY(!reached_end);
        QVERIFY(job_thread != nullptr && job_thread != QThread::currentThread());
        QCOMPARE(seen_value, 300);  // 30 of 100, in thousandths
        QCOMPARE(seen_modality, Qt::WindowModal);
        QCOMPARE(seen_label, QStringLiteral("Working"));
        QCOMPARE(seen_cancel, QStringLiteral("Abbrechen"));
        QVERIFY(ProgressTask::current_dialog() == nullptr);
    }

    // A job that must not stop half-way: its dialog offers no Cancel, Escape and closing
    // neither hide the dialog nor stop the job (nor does the test seam), and it runs to its end.
    void a_job_that_must_not_stop_offers_no_cancel() {
        QWidget window;
        bool had_button = true;
        bool shown_throughout = false;
        std::atomic<bool> release{false};
        QTimer::singleShot(0, &window, [&] {
            QProgressDialog* dialog = ProgressTask::current_dialog();
            if (dialog != nullptr && QTest::qWaitFor([dialog] { return dialog->isVisible(); })) {
                had_button = dialog->findChild<QPushButton*>() != nullptr;
                QTest::keyClick(dialog, Qt::Key_Escape);
                dialog->close();
                shown_throughout = dialog->isVisible() && !dialog->wasCanceled();
            }
            release = true;
        });
        ProgressTask::cancel_next_after_reports(1);
        bool cancelled = true;
        const bool finished = ProgressTask::run(
            &window, QStringLiteral("Deleting"),
            [&](kel::JobControl& control) {
                control.report(1, 2);
                while (!release) {
                    QThread::msleep(1);
                }
                cancelled = control.cancelled();
            },
            ProgressTask::Stoppable::No);
        QVERIFY(finished);
        QVERIFY(!had_button);
        QVERIFY(shown_throughout);
        QVERIFY(!cancelled);
    }

    // A result comes back to the caller; a failure of the job is thrown again at the caller.
    void result_and_failure_reach_the_caller() {
        QWidget window;
        const std::optional<int> answer =
            ProgressTask::run_for(&window, QStringLiteral("Sum"), [](kel::JobControl& control) {
                control.report(1, 1);
                return 42;
            });
        QCOMPARE(answer, std::optional<int>(42));
        QVERIFY_THROWS_EXCEPTION(
            std::runtime_error,
            ProgressTask::run(&window, QStringLiteral("Fail"),
                              [](kel::JobControl&) { throw std::runtime_error("disk gone"); }));
        ProgressTask::cancel_next_after_reports(1);
        const std::optional<int> stopped =
            ProgressTask::run_for(&window, QStringLiteral("Stop"), [](kel::JobControl& control) {
                control.report(1, 10);
                control.stop_if_cancelled();
                return 7;
            });
        QVERIFY(!stopped.has_value());
    }

    // A job that counts what it has done shows the count in the dialog's text as it goes.
    void the_text_can_follow_the_count() {
        QWidget window;
        QStringList seen;
        std::atomic<bool> looked{false};
        QTimer::singleShot(0, &window, [&] {
            if (QProgressDialog* dialog = ProgressTask::current_dialog()) {
                seen << dialog->labelText();
                const bool counted =
                    QTest::qWaitFor([dialog] { return dialog->labelText().startsWith("3 "); });
                seen << (counted ? QStringLiteral("counted") : QStringLiteral("not counted"));
                seen << dialog->labelText();
            }
            looked = true;
        });
        ProgressTask::run(
            &window, QStringLiteral("0 of 7"),
            [&](kel::JobControl& control) {
                control.report(3, 7);
                while (!looked) {
                    QThread::msleep(1);
                }
            },
            ProgressTask::Stoppable::Yes,
            [](qint64 done, qint64 total) {
                return QStringLiteral("%1 of %2").arg(done).arg(total);
            });
        QCOMPARE(seen, (QStringList{"0 of 7", "counted", "3 of 7"}));
    }
};

QTEST_MAIN(TestProgressTask)
#include "test_progress_task.moc"
