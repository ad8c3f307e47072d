// The window and a book on a server: the settings tab's choice of book (kept per user, never a
// password), its connection test on a worker, a remembered password in a secret store, and a
// window that outlives the server going away — a box and nothing saved when a save loses the
// connection, an unreachable banner, and the lists read anew once the server answers again.
#include <unistd.h>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTableView>
#include <QTimer>
#include <QUrlQuery>
#include <QtTest>

#include "i18n/translations.h"
#include "storage/postgres/pg_address.h"
#include "storage/postgres/pg_book.h"
#include "storage/postgres/pg_connection.h"
#include "support/test_books.h"
#include "ui/common/message_box.h"
#include "ui/common/secret_store.h"
#include "ui/customers/customer_dialog.h"
#include "ui/customers/customers_widget.h"
#include "ui/settings/book_choice.h"
#include "ui/settings/book_choice_group.h"
#include "ui/shell/main_window.h"
#include "ui/shell/server_watch.h"

using kel::ui::BookChoice;

namespace {

// A secret store in memory; `refuse` plays a desktop without one.
struct MemorySecrets : kel::ui::SecretStore {
    QMap<QString, QString>* kept;
    bool refuse = false;
    explicit MemorySecrets(QMap<QString, QString>* into, bool refusing = false)
        : kept(into), refuse(refusing) {}
    std::optional<QString> read(const QString& name) override {
        if (kept->contains(name)) {
            return kept->value(name);
        }
        return std::nullopt;
    }
    bool write(const QString& name, const QString& secret, QString* error) override {
        if (refuse) {
            *error = QStringLiteral("no secret store is running");
            return false;
        }
        kept->insert(name, secret);
        return true;
    }
    void remove(const QString& name) override { kept->remove(name); }
};

template <typename Part>
Part* part(QWidget& widget, const char* name) {
    Part* found = widget.findChild<Part*>(QString::fromLatin1(name));
    if (found == nullptr) {
        qFatal("no %s", name);
    }
    return found;
}

// The parts of the test server's address, as a user types them into the Book group.
BookChoice test_server_choice(const std::string& database) {
    const QUrl url(QString::fromStdString(test_server_address()));
    const QUrlQuery query(url);
    BookChoice choice;
    choice.on_server = true;
    choice.host = query.queryItemValue(QStringLiteral("host"), QUrl::FullyDecoded);
    choice.port = query.hasQueryItem(QStringLiteral("port"))
                      ? query.queryItemValue(QStringLiteral("port")).toInt()
                      : 5432;
    choice.database = QString::fromStdString(database);
    choice.user = query.queryItemValue(QStringLiteral("user"));
    choice.sslmode = QStringLiteral("prefer");
    return choice;
}

void type_choice(BookChoiceGroup& group, const BookChoice& choice) {
    part<QRadioButton>(group, choice.on_server ? "book_server_radio" : "book_file_radio")
        ->setChecked(true);
    const std::pair<const char*, QString> lines[] = {{"book_host_edit", choice.host},
                                                     {"book_database_edit", choice.database},
                                                     {"book_user_edit", choice.user}};
    for (const auto& [name, text] : lines) {
        auto* edit = part<QLineEdit>(group, name);
        edit->setText(text);
        emit edit->editingFinished();
    }
    part<QSpinBox>(group, "book_port_spin")->setValue(choice.port);
    auto* tls = part<QComboBox>(group, "book_tls_combo");
    tls->setCurrentIndex(tls->findText(choice.sslmode));
}

// Answers the customer form that opens next with `name` and presses Save; a form still open
// after that (the save failed) is closed.
void save_next_customer_form(const QString& name) {
    QTimer::singleShot(0, [name] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<CustomerDialog*>(widget);
                dialog && dialog->isVisible()) {
                dialog->findChild<QLineEdit*>(QStringLiteral("company_name_edit"))->setText(name);
                dialog->findChild<QPushButton*>(QStringLiteral("save_btn"))->click();
                if (dialog->isVisible()) {
                    dialog->done(QDialog::Rejected);
                }
                return;
            }
        }
        QFAIL("no customer form is open");
    });
}

int listed_customers(MainWindow& window) {
    auto* customers = qobject_cast<CustomersWidget*>(window.customers_tab());
    return customers->list_view()->model()->rowCount();
}

// A server of this test's own, which the test may stop and start again (the shared test server
// is left running).
struct OwnCluster {
    QString dir;
    QString bin;
    std::string address;

    OwnCluster()
        : dir(QDir::tempPath() +
              QStringLiteral("/kel-watch-%1").arg(QCoreApplication::applicationPid())) {
        const QString script = QStringLiteral(KEL_SOURCE_DIR "/../scripts/pg-test-cluster");
        QProcess start;
        start.start(script, {QStringLiteral("start"), dir});
        start.waitForFinished(120000);
        address = QString::fromUtf8(start.readAllStandardOutput()).trimmed().toStdString();
        for (const char* v : {"15", "16", "17"}) {
            if (QFileInfo::exists(QStringLiteral("/usr/lib/postgresql/%1/bin/pg_ctl").arg(v))) {
                bin = QStringLiteral("/usr/lib/postgresql/%1/bin/pg_ctl").arg(v);
                break;
            }
        }
    }
    ~OwnCluster() {
        QProcess::execute(QStringLiteral(KEL_SOURCE_DIR "/../scripts/pg-test-cluster"),
                          {QStringLiteral("stop"), dir});
    }
    bool pg_ctl(const QStringList& arguments) {
        QStringList command = {QStringLiteral("-D"), dir + QStringLiteral("/data")};
        command += arguments;
        if (::getuid() == 0) {
            command.prepend(bin);
            command = QStringList{QStringLiteral("-u"), QStringLiteral("postgres"),
                                  QStringLiteral("--")} +
                      command;
            return QProcess::execute(QStringLiteral("runuser"), command) == 0;
        }
        return QProcess::execute(bin, command) == 0;
    }
    bool stop() {
        return pg_ctl({QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("-w"),
                       QStringLiteral("stop")});
    }
    bool start() {
        return pg_ctl({QStringLiteral("-l"), dir + QStringLiteral("/server.log"),
                       QStringLiteral("-w"), QStringLiteral("-o"),
                       QStringLiteral("-c listen_addresses='' -c unix_socket_directories='%1' "
                                      "-c fsync=off")
                           .arg(dir),
                       QStringLiteral("start")});
    }
};

}  // namespace

class TestServerBookWindow : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);  // QSettings in a folder of the tests
        QSettings().clear();
        MessageBox::set_test_mode(true);
    }
    void init() {
        QSettings().clear();
        MessageBox::clear();
        kel::ui::use_secret_store(std::make_unique<MemorySecrets>(&secrets_));
        secrets_.clear();
    }
    void cleanupTestCase() { QSettings().clear(); }

    void address_of_a_choice_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("sslmode");
        QTest::addColumn<QString>("address");
        QTest::newRow("network host")
            << "db.example.com"
            << "ana"
            << "book"
            << "verify-full"
            << "postgresql://ana@db.example.com:6543/book?sslmode=verify-full";
        QTest::newRow("socket folder")
            << "/run/postgresql"
            << ""
            << "book"
            << "disable"
            << "postgresql:///book?host=%2Frun%2Fpostgresql&port=6543&sslmode=disable";
        QTest::newRow("IPv6 and awkward names")
            << "::1"
            << "a@b c"
            << "my book"
            << "require"
            << "postgresql://a%40b%20c@[::1]:6543/my%20book?sslmode=require";
    }
    // The address names what was chosen, libpq reads it, and the chosen sslmode stays in force.
    void address_of_a_choice() {
        QFETCH(QString, host);
        QFETCH(QString, user);
        QFETCH(QString, database);
        QFETCH(QString, sslmode);
        QFETCH(QString, address);
        BookChoice choice;
        choice.on_server = true;
        choice.host = host;
        choice.port = 6543;
        choice.user = user;
        choice.database = database;
        choice.sslmode = sslmode;
        QCOMPARE(QString::fromStdString(choice.address()), address);
        QCOMPARE(kel::pg::with_tls(choice.address()).sslmode, sslmode);
    }

    // Each change is kept at once and a new tab shows it; a password is never among the
    // settings; the fields are usable only for a server.
    void book_group_keeps_the_choice() {
        TempBook book(Backend::File);
        BookChoiceGroup group(book.book());
        QCOMPARE(BookChoice::load(), BookChoice());  // the file book when nothing was chosen
        QVERIFY(!part<QLineEdit>(group, "book_host_edit")->isEnabled());
        BookChoice chosen;
        chosen.on_server = true;
        chosen.host = QStringLiteral("db.example.com");
        chosen.port = 6432;
        chosen.database = QStringLiteral("orders");
        chosen.user = QStringLiteral("desk2");
        chosen.sslmode = QStringLiteral("require");
        type_choice(group, chosen);
        QVERIFY(part<QLineEdit>(group, "book_host_edit")->isEnabled());
        QCOMPARE(BookChoice::load(), chosen);
        BookChoiceGroup again(book.book());
        QCOMPARE(again.shown_choice(), chosen);
        for (const QString& key : QSettings().allKeys()) {
            QVERIFY2(!key.contains(QStringLiteral("password"), Qt::CaseInsensitive),
                     qPrintable(key));
        }
        // Back to this computer: the server's details stay for the next time.
        part<QRadioButton>(again, "book_file_radio")->setChecked(true);
        BookChoice file = chosen;
        file.on_server = false;
        QCOMPARE(BookChoice::load(), file);
    }

    // The test runs on a worker: the window goes on at once, and the box names the server's
    // version; a wrong port gives the connection's error, never the remembered password.
    void test_connection_says_how_it_went() {
        SKIP_WITHOUT_SERVER(Backend::Server);
        TempServerDatabase database;
        TempBook book(Backend::File);
        BookChoiceGroup group(book.book());
        QSignalSpy tested(&group, &BookChoiceGroup::tested);

        type_choice(group, test_server_choice(database.name));
        group.test_connection();
        QCOMPARE(tested.count(), 0);  // answered later, from the worker
        QVERIFY(!part<QPushButton>(group, "book_test_btn")->isEnabled());
        QVERIFY(tested.wait(15000));
        QCOMPARE(tested.at(0).at(0).toBool(), true);
        QCOMPARE(MessageBox::shown().size(), 1);
        QCOMPARE(MessageBox::shown().at(0).icon, MessageBox::Icon::Information);
        QVERIFY2(MessageBox::shown().at(0).text.contains(QStringLiteral("PostgreSQL 1")),
                 qPrintable(MessageBox::shown().at(0).text));
        QVERIFY(part<QPushButton>(group, "book_test_btn")->isEnabled());

        MessageBox::clear();
        BookChoice wrong = test_server_choice(database.name);
        wrong.port = 1;
        type_choice(group, wrong);
        const QString secret = QStringLiteral("Pa55-w0rd-not-shown");
        secrets_.insert(kel::ui::password_name(kel::pg::without_password(wrong.address())), secret);
        group.test_connection();
        QVERIFY(tested.wait(15000));
        QCOMPARE(tested.at(1).at(0).toBool(), false);
        QCOMPARE(MessageBox::shown().size(), 1);
        const QString text = MessageBox::shown().at(0).text;
        QCOMPARE(MessageBox::shown().at(0).icon, MessageBox::Icon::Warning);
        QVERIFY2(text.contains(QStringLiteral(".s.PGSQL.1")), qPrintable(text));
        QVERIFY(!text.contains(secret));
    }

    // A typed password is kept when asked; a desktop without a secret store refuses softly.
    void password_is_kept_only_in_a_secret_store() {
        QVERIFY(kel::ui::keep_password(QStringLiteral("server book x"), QStringLiteral("pw")));
        QCOMPARE(kel::ui::secret_store().read(QStringLiteral("server book x")),
                 std::optional<QString>(QStringLiteral("pw")));
        kel::ui::secret_store().remove(QStringLiteral("server book x"));
        QCOMPARE(kel::ui::secret_store().read(QStringLiteral("server book x")),
                 std::optional<QString>());

        QMap<QString, QString> none;
        kel::ui::use_secret_store(std::make_unique<MemorySecrets>(&none, true));
        QVERIFY(!kel::ui::keep_password(QStringLiteral("server book x"), QStringLiteral("pw")));
        QVERIFY(none.isEmpty());
        // The desktop's own keychain where none runs (here, CI): a refusal, not a hang.
        if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
            QSKIP("a desktop session runs: its real secret store is left alone");
        }
        kel::ui::use_secret_store(nullptr);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!kel::ui::keep_password(QStringLiteral("kelwick test"), QStringLiteral("pw")));
        QCOMPARE(kel::ui::secret_store().read(QStringLiteral("kelwick test")),
                 std::optional<QString>());
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    }

    // The server drops the window's connection: the save that meets it says so in a box, keeps
    // nothing, and the window shows the server as unreachable until a try gets through.
    void connection_dropped_before_a_save() {
        SKIP_WITHOUT_SERVER(Backend::Server);
        TempBook book(Backend::Server);
        MainWindow window(book.book());
        ServerWatch* watch = window.server_watch();
        QVERIFY(watch != nullptr);
        auto* banner = part<QLabel>(window, "server_unreachable_banner");
        QVERIFY(banner->isHidden());
        auto* customers = qobject_cast<CustomersWidget*>(window.customers_tab());

        const int pid =
            static_cast<kel::storage::postgres::PgBook&>(book.book()).connection().backend_pid();
        TempServerDatabase other_side;
        kel::pg::Connection other(other_side.address);
        other.query("SELECT pg_terminate_backend($1::int)", pid);

        save_next_customer_form(QStringLiteral("Lost Ltd"));
        customers->add_customer();
        QCOMPARE(MessageBox::shown().size(), 1);
        QCOMPARE(MessageBox::shown().at(0).title,
                 get_translator().t(QStringLiteral("server_lost_title")));
        QTRY_VERIFY(watch->unreachable());
        QVERIFY(!banner->isHidden());
        // The server never went away: the first try gets through and the banner goes.
        QTRY_VERIFY_WITH_TIMEOUT(!watch->unreachable(), 10000);
        QVERIFY(banner->isHidden());
        QCOMPARE(book.scalar("SELECT COUNT(*) FROM customers"), 0LL);
    }

    // The server stops: a read shows the unreachable state; once it runs again the state clears
    // and the lists read what the server holds now.
    void server_stopped_and_started_again() {
        SKIP_WITHOUT_SERVER(Backend::Server);
        OwnCluster cluster;
        QVERIFY2(!cluster.address.empty(), "the test's own server did not start");
        const int interval = ServerWatch::retry_interval_ms;
        ServerWatch::retry_interval_ms = 200;
        {
            kel::storage::postgres::PgBook book(cluster.address);
            MainWindow window(book);
            ServerWatch* watch = window.server_watch();
            auto* banner = part<QLabel>(window, "server_unreachable_banner");
            auto* customers = qobject_cast<CustomersWidget*>(window.customers_tab());
            customers->refresh_data();
            QTRY_COMPARE(listed_customers(window), 0);
            // Added by another desk: the window has not read it yet.
            kel::pg::Connection(cluster.address)
                .query("INSERT INTO customers (company_name) VALUES ($1)", "Other Desk Ltd");

            QVERIFY(cluster.stop());
            customers->refresh_data();
            QTRY_VERIFY_WITH_TIMEOUT(watch->unreachable(), 10000);
            QVERIFY(!banner->isHidden());
            QTest::qWait(600);  // a few tries fail while the server is away
            QVERIFY(watch->unreachable());
            QCOMPARE(listed_customers(window), 0);

            QVERIFY(cluster.start());
            QTRY_VERIFY_WITH_TIMEOUT(!watch->unreachable(), 15000);
            QVERIFY(banner->isHidden());
            QTRY_COMPARE_WITH_TIMEOUT(listed_customers(window), 1, 10000);
        }
        ServerWatch::retry_interval_ms = interval;
    }

  private:
    QMap<QString, QString> secrets_;
};

QTEST_MAIN(TestServerBookWindow)
#include "test_server_book_window.moc"
