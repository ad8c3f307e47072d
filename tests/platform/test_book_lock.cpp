// The book's lock: a lock file that names its owner, and a lock on the book file itself.
#include <unistd.h>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/book_lock.h"

namespace {

void write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray read_file(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class TestBookLock : public QObject {
    Q_OBJECT
  private slots:
    // A lock file left by a copy on another computer: the question gets its owner; No keeps
    // the lock file as it was, Yes takes it over for this process.
    void lock_of_another_host_is_taken_only_when_the_user_says_so() {
        QTemporaryDir dir;
        const QString book = dir.filePath("kel.db");
        write_file(book, {});
        const QByteArray foreign = "4242\nkelwick\nfar-away-host\n";
        write_file(kel::book_lock_path(book), foreign);
        const QDateTime written = QFileInfo(kel::book_lock_path(book)).lastModified();

        kel::LockOwner asked_about;
        int questions = 0;
        kel::BookLock kept = kel::lock_book(book, [&](const kel::LockOwner& owner) {
            asked_about = owner;
            ++questions;
            return false;
        });
        QCOMPARE(questions, 1);
        QCOMPARE(kept.state, kel::BookLock::State::ForeignKept);
        QCOMPARE(asked_about.pid, 4242);
        QCOMPARE(asked_about.host, QStringLiteral("far-away-host"));
        QCOMPARE(asked_about.app, QStringLiteral("kelwick"));
        QCOMPARE(asked_about.since, written);
        QCOMPARE(read_file(kel::book_lock_path(book)), foreign);

        // Without anyone to ask, the lock stays.
        QCOMPARE(kel::lock_book(book).state, kel::BookLock::State::ForeignKept);

        kel::BookLock taken = kel::lock_book(book, [](const kel::LockOwner&) { return true; });
        QCOMPARE(taken.state, kel::BookLock::State::Held);
        QVERIFY(taken.taken_over);
        QVERIFY(read_file(kel::book_lock_path(book))
                    .startsWith(QByteArray::number(QCoreApplication::applicationPid()) + '\n'));
    }

    // A lock of this host whose process is gone is taken without a question.
    void lock_of_a_dead_process_here_is_taken_without_asking() {
        QTemporaryDir dir;
        const QString book = dir.filePath("kel.db");
        // A process id that cannot belong to a running process (above the kernel's limit).
        write_file(kel::book_lock_path(book),
                   "2147483646\nkelwick\n" + QSysInfo::machineHostName().toUtf8() + "\n");
        bool asked = false;
        kel::BookLock lock = kel::lock_book(book, [&](const kel::LockOwner&) {
            asked = true;
            return false;
        });
        QCOMPARE(lock.state, kel::BookLock::State::Held);
        QVERIFY(!asked);
        QVERIFY(!lock.taken_over);
    }

    // The lock on the file itself belongs to the file, whatever its name: a second hold of
    // the same file is refused, and a file with two names is refused before any lock.
    void the_file_itself_is_held_once() {
        QTemporaryDir dir;
        const QString book = dir.filePath("kel.db");
        write_file(book, "x");
        kel::BookLock first;
        QCOMPARE(first.hold_file(book), kel::BookLock::FileHold::Held);
        QVERIFY(QFile::link(book, dir.filePath("link.db")));
        kel::BookLock second;
        QCOMPARE(second.hold_file(dir.filePath("link.db")), kel::BookLock::FileHold::OpenElsewhere);

        QVERIFY(::link(QFile::encodeName(book).constData(),
                       QFile::encodeName(dir.filePath("hard.db")).constData()) == 0);
        kel::BookLock third;
        QCOMPARE(third.hold_file(dir.filePath("hard.db")), kel::BookLock::FileHold::HardLinked);
        QCOMPARE(third.links, 2UL);
        QVERIFY(QFile::remove(dir.filePath("hard.db")));

        // Released with its holder (moved first, as start-up does).
        { kel::BookLock moved = std::move(first); }
        QCOMPARE(second.hold_file(book), kel::BookLock::FileHold::Held);
        QCOMPARE(read_file(book), QByteArray("x"));
        QCOMPARE(kel::BookLock().hold_file(dir.path()), kel::BookLock::FileHold::Failed);
    }

    // Another process tells a copy that closes the book from one that runs, through locks
    // that go with their holder; the look itself takes nothing from the holder.
    void holder_is_seen_running_then_closing() {
        QTemporaryDir dir;
        const QString book = dir.filePath("kel.db");
        write_file(book, "x");
        QCOMPARE(kel::holder_phase(book), kel::HolderPhase::None);
        QCOMPARE(kel::holder_phase(dir.filePath("absent.db")), kel::HolderPhase::None);
        QVERIFY(!kel::BookLock().mark_closing());
        {
            kel::BookLock holder;
            QCOMPARE(holder.hold_file(book), kel::BookLock::FileHold::Held);
            QCOMPARE(kel::holder_phase(book), kel::HolderPhase::Running);
            QVERIFY(holder.mark_closing());
            QCOMPARE(kel::holder_phase(book), kel::HolderPhase::Closing);
            QCOMPARE(kel::holder_phase(book), kel::HolderPhase::Closing);
            QCOMPARE(kel::BookLock().hold_file(book), kel::BookLock::FileHold::OpenElsewhere);
        }
        QCOMPARE(kel::holder_phase(book), kel::HolderPhase::None);
        QCOMPARE(read_file(book), QByteArray("x"));
    }
};

QTEST_GUILESS_MAIN(TestBookLock)
#include "test_book_lock.moc"
