// The questions' keyboard behaviour on real Qt boxes: Enter and Escape never answer Yes to a
// question that deletes, overwrites or forces something.
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "ui/common/message_box.h"

namespace {

using Ask = std::function<QMessageBox::StandardButton()>;

// Presses `key` on the box once it is open and returns the answer the question gave.
QMessageBox::StandardButton press_on_box(Qt::Key key, const Ask& ask) {
    QTimer::singleShot(0, [key]() {
        QWidget* box = QApplication::activeModalWidget();
        if (box == nullptr) {
            return;
        }
        QTest::keyClick(box, key);
    });
    return ask();
}

}  // namespace

class TestMessageBox : public QObject {
    Q_OBJECT

  private slots:
    void keys_on_real_boxes_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("expected");
        // kind 0: question with the seam's defaults; 1: warning question; 2: Qt's own default.
        QTest::newRow("enter on question") << 0 << int(Qt::Key_Return) << int(QMessageBox::No);
        QTest::newRow("escape on question") << 0 << int(Qt::Key_Escape) << int(QMessageBox::No);
        QTest::newRow("enter on warning") << 1 << int(Qt::Key_Enter) << int(QMessageBox::No);
        QTest::newRow("escape on warning") << 1 << int(Qt::Key_Escape) << int(QMessageBox::No);
        // Without a default the box makes Yes the default: the case the seam protects against.
        QTest::newRow("enter without default") << 2 << int(Qt::Key_Return) << int(QMessageBox::Yes);
    }
    void keys_on_real_boxes() {
        QFETCH(int, kind);
        QFETCH(int, key);
        QFETCH(int, expected);
        MessageBox::set_test_mode(false);
        const Ask ask = [kind]() {
            if (kind == 1) {
                return MessageBox::warning_question(nullptr, "Delete", "Delete everything?");
            }
            if (kind == 2) {
                return MessageBox::question(nullptr, "Delete", "Delete?",
                                            QMessageBox::Yes | QMessageBox::No,
                                            QMessageBox::NoButton);
            }
            return MessageBox::question(nullptr, "Delete", "Delete?");
        };
        QCOMPARE(int(press_on_box(static_cast<Qt::Key>(key), ask)), expected);
    }

    // In test mode an unanswered question is a press of Enter, so a test catches a wrong default.
    void unanswered_question_in_test_mode_presses_the_default() {
        MessageBox::set_test_mode(true);
        MessageBox::clear();
        QCOMPARE(MessageBox::question(nullptr, "t", "q"), QMessageBox::No);
        QCOMPARE(MessageBox::warning_question(nullptr, "t", "q"), QMessageBox::No);
        QCOMPARE(MessageBox::question(nullptr, "t", "q", QMessageBox::Yes | QMessageBox::No,
                                      QMessageBox::NoButton),
                 QMessageBox::Yes);
        MessageBox::queue_answer(QMessageBox::Yes);
        QCOMPARE(MessageBox::question(nullptr, "t", "q"), QMessageBox::Yes);
        QCOMPARE(MessageBox::shown().size(), 4);
    }
};

QTEST_MAIN(TestMessageBox)
#include "test_message_box.moc"
