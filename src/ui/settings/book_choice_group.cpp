/*
 * Builds the controls for the book choice, keeps them in step with the stored BookChoice and tests
 * the server they describe. load() fills the controls from the settings; after that each edit ends
 * in store(), which saves only a real difference. A test runs the connection on a worker thread
 * and comes back to the GUI thread through the thread's finished signal, ending in finish_test().
 * Two members steer this: loading_ silences store() while load() fills the controls, and tester_
 * is non-null exactly while a test is under way, which decides the test button's text and state.
 */
#include "ui/settings/book_choice_group.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QThread>
#include <QVBoxLayout>
#include <memory>

#include "i18n/translations.h"
#include "platform/logging.h"
#include "storage/book.h"
#include "storage/postgres/pg_address.h"
#include "storage/postgres/pg_connection.h"
#include "ui/common/message_box.h"
#include "ui/common/secret_store.h"

namespace {
Q_LOGGING_CATEGORY(lcBookChoice, "ui.book_choice")

QString tr_text(const char* key, const char* fallback) {
    // The fallback is read as UTF-8 because some texts hold non-ASCII characters, such as the
    // ellipsis in "Testing…"; the keys are plain ASCII.
    return get_translator().t(QString::fromLatin1(key), QString::fromUtf8(fallback));
}

QString with_colon(const QString& text) {
    return text + QStringLiteral(":");
}

}  // namespace

BookChoiceGroup::BookChoiceGroup(kel::storage::Book& book, QWidget* parent)
    : QGroupBox(parent), book_(book) {
    setObjectName(QStringLiteral("book_group"));
    auto* layout = new QVBoxLayout(this);
    file_radio_ = new QRadioButton(this);
    file_radio_->setObjectName(QStringLiteral("book_file_radio"));
    server_radio_ = new QRadioButton(this);
    server_radio_->setObjectName(QStringLiteral("book_server_radio"));
    layout->addWidget(file_radio_);
    layout->addWidget(server_radio_);

    auto* form = new QFormLayout();
    host_label_ = new QLabel(this);
    host_edit_ = new QLineEdit(this);
    host_edit_->setObjectName(QStringLiteral("book_host_edit"));
    port_label_ = new QLabel(this);
    port_spin_ = new QSpinBox(this);
    port_spin_->setObjectName(QStringLiteral("book_port_spin"));
    // The same bounds that BookChoice::load() accepts, so a port picked here survives being stored
    // and read back.
    port_spin_->setRange(1, 65535);
    port_spin_->setValue(5432);
    database_label_ = new QLabel(this);
    database_edit_ = new QLineEdit(this);
    database_edit_->setObjectName(QStringLiteral("book_database_edit"));
    user_label_ = new QLabel(this);
    user_edit_ = new QLineEdit(this);
    user_edit_->setObjectName(QStringLiteral("book_user_edit"));
    tls_label_ = new QLabel(this);
    tls_combo_ = new QComboBox(this);
    tls_combo_->setObjectName(QStringLiteral("book_tls_combo"));
    // The order matters: index 0 is verify-full, the entry load() falls back to.
    tls_combo_->addItems(kel::ui::BookChoice::sslmodes());
    const std::pair<QLabel*, QWidget*> rows[] = {{host_label_, host_edit_},
                                                 {port_label_, port_spin_},
                                                 {database_label_, database_edit_},
                                                 {user_label_, user_edit_},
                                                 {tls_label_, tls_combo_}};
    for (const auto& [label, field] : rows) {
        label->setBuddy(field);
        form->addRow(label, field);
    }
    layout->addLayout(form);
    in_force_label_ = new QLabel(this);
    in_force_label_->setObjectName(QStringLiteral("book_tls_in_force"));
    in_force_label_->setWordWrap(true);
    layout->addWidget(in_force_label_);

    auto* test_row = new QHBoxLayout();
    test_btn_ = new QPushButton(this);
    test_btn_->setObjectName(QStringLiteral("book_test_btn"));
    test_row->addWidget(test_btn_);
    test_row->addStretch();
    layout->addLayout(test_row);
    note_label_ = new QLabel(this);
    note_label_->setObjectName(QStringLiteral("book_next_start_note"));
    note_label_->setWordWrap(true);
    note_label_->setStyleSheet(QStringLiteral("font-style: italic;"));
    layout->addWidget(note_label_);

    // Listening to one radio button is enough: the two share a parent and exclude each other, so
    // each switch between them toggles this one exactly once.
    connect(server_radio_, &QRadioButton::toggled, this, [this] {
        show_enabled();
        store();
    });
    // editingFinished comes on Enter or when the field loses focus, so a half-typed host is not
    // stored at each keystroke.
    for (QLineEdit* edit : {host_edit_, database_edit_, user_edit_}) {
        connect(edit, &QLineEdit::editingFinished, this, &BookChoiceGroup::store);
    }
    connect(port_spin_, &QSpinBox::valueChanged, this, &BookChoiceGroup::store);
    connect(tls_combo_, &QComboBox::currentIndexChanged, this, &BookChoiceGroup::store);
    connect(test_btn_, &QPushButton::clicked, this, &BookChoiceGroup::test_connection);

    // The handlers are already connected here, so load() relies on its loading_ flag to keep its
    // own changes from being stored.
    refresh_ui_texts();
    load();
}

BookChoiceGroup::~BookChoiceGroup() {
    // A test under way ends within the connection's own time limit; its answer goes nowhere.
    if (tester_ != nullptr) {
        // Destroying a QThread that still runs aborts the program, so the destructor blocks until
        // the worker is done. The finished handler is bound to this object and is dropped with it,
        // which leaves the deletion to be done here.
        tester_->wait();
        delete tester_;
    }
}

void BookChoiceGroup::refresh_ui_texts() {
    setTitle(tr_text("book_group", "Book"));
    file_radio_->setText(tr_text("book_on_this_computer", "This computer (a file)"));
    server_radio_->setText(tr_text("book_on_server", "A server (PostgreSQL)"));
    host_label_->setText(with_colon(tr_text("book_server_host", "Server")));
    port_label_->setText(with_colon(tr_text("book_server_port", "Port")));
    database_label_->setText(with_colon(tr_text("book_server_database", "Database")));
    user_label_->setText(with_colon(tr_text("book_server_user", "User")));
    tls_label_->setText(with_colon(tr_text("book_server_tls", "Encryption (TLS)")));
    // Chosen from tester_, so refreshing the texts during a test keeps the "Testing…" label.
    test_btn_->setText(tester_ != nullptr ? tr_text("book_testing", "Testing…")
                                          : tr_text("book_test_connection", "Test connection"));
    note_label_->setText(
        tr_text("book_next_start", "The choice takes effect at the next start of the program."));
    // The mode shown comes from the key of the book this window works on, not from the controls:
    // after a new mode is picked, this label still tells the one in use.
    const std::string key = book_.book_key();
    if (kel::pg::is_server_address(key)) {
        in_force_label_->setText(
            tr_text("book_tls_in_force", "Encryption in force in this window: {mode}")
                .replace(QStringLiteral("{mode}"), kel::pg::with_tls(key).sslmode));
    } else {
        in_force_label_->setText(tr_text("book_tls_file",
                                         "This window works on the file on this computer; "
                                         "nothing goes over the network."));
    }
}

// Setting the controls fires the same signals as a user's edit. Without loading_, checking the
// server button would call store() while the host field is still empty and overwrite the stored
// host. show_enabled() is called at the end because toggled is not emitted when the button's state
// stays the same, as with a stored file choice on a new group.
void BookChoiceGroup::load() {
    loading_ = true;
    const kel::ui::BookChoice choice = kel::ui::BookChoice::load();
    (choice.on_server ? server_radio_ : file_radio_)->setChecked(true);
    host_edit_->setText(choice.host);
    port_spin_->setValue(choice.port);
    database_edit_->setText(choice.database);
    user_edit_->setText(choice.user);
    // findText() gives -1 for a mode not in the list; max() turns that into 0, as index -1 would
    // leave the box with no selection and an empty sslmode.
    tls_combo_->setCurrentIndex(std::max(0, tls_combo_->findText(choice.sslmode)));
    loading_ = false;
    show_enabled();
}

kel::ui::BookChoice BookChoiceGroup::shown_choice() const {
    kel::ui::BookChoice choice;
    choice.on_server = server_radio_->isChecked();
    choice.host = host_edit_->text().trimmed();
    choice.port = port_spin_->value();
    choice.database = database_edit_->text().trimmed();
    choice.user = user_edit_->text().trimmed();
    choice.sslmode = tls_combo_->currentText();
    return choice;
}

void BookChoiceGroup::store() {
    if (loading_) {
        return;
    }
    const kel::ui::BookChoice choice = shown_choice();
    // editingFinished also comes when a field merely loses focus; comparing with the stored choice
    // avoids a needless write and log line then.
    if (choice == kel::ui::BookChoice::load()) {
        return;
    }
    choice.save();
    kel::log::info(lcBookChoice,
                   choice.on_server
                       ? QStringLiteral("Next start opens the server book ") +
                             QString::fromStdString(kel::pg::without_password(choice.address()))
                       : QStringLiteral("Next start opens the book file on this computer"));
}

void BookChoiceGroup::show_enabled() {
    const bool server = server_radio_->isChecked();
    for (QWidget* field : std::initializer_list<QWidget*>{host_edit_, port_spin_, database_edit_,
                                                          user_edit_, tls_combo_, test_btn_}) {
        // The test button needs two things: the server chosen and no test running. The other
        // fields stay editable during a test, which works on its own copy of the address.
        field->setEnabled(server && (field != test_btn_ || tester_ == nullptr));
    }
}

void BookChoiceGroup::test_connection() {
    if (tester_ != nullptr) {
        return;
    }
    // The test takes what the controls show now, whether or not it has been stored yet.
    const kel::ui::BookChoice choice = shown_choice();
    if (!choice.complete()) {
        MessageBox::warning(
            this, tr_text("book_test_title", "Connection Test"),
            tr_text("book_test_incomplete", "Fill in the server and the database first."));
        emit tested(false);
        return;
    }
    const std::string address = choice.address();
    const std::string shown = kel::pg::without_password(address);
    // A password remembered for this book is used; it is never shown or logged.
    const std::optional<QString> password =
        kel::ui::secret_store().read(kel::ui::password_name(shown));
    const std::string used = password ? kel::pg::with_password(address, *password) : address;
    // Shared by the worker, which writes it, and the finished handler, which reads it. No lock is
    // needed, as finished is emitted only after the worker function has returned. The worker
    // captures copies and touches neither this object nor a widget.
    auto outcome = std::make_shared<std::pair<bool, QString>>(false, QString());
    tester_ = QThread::create([used, outcome] {
        try {
            // Creating the connection is the test itself: an exception from it becomes the failure
            // text instead of leaving the thread, which would end the program.
            kel::pg::Connection connection(used);
            *outcome = {true, connection.server_text()};
        } catch (const std::exception& e) {
            *outcome = {false, QString::fromUtf8(e.what())};
        }
    });
    // With this object as context, the handler runs in the GUI thread, where widgets may be
    // touched. tester_ is cleared before finish_test(), since that restores the button's text and
    // state by looking at it.
    connect(tester_, &QThread::finished, this, [this, outcome, password, shown] {
        tester_->deleteLater();
        tester_ = nullptr;
        QString text = outcome->second;
        // An error text may repeat the password, so it is masked before the text reaches the log
        // and the box. The empty check matters: replacing an empty string would put the dots
        // between all the characters.
        if (password && !password->isEmpty()) {
            text.replace(*password, QStringLiteral("••••"));
        }
        finish_test(outcome->first, text, shown);
    });
    test_btn_->setEnabled(false);
    test_btn_->setText(tr_text("book_testing", "Testing…"));
    tester_->start();
}

// The controls are restored before the box appears, and tested() is emitted last, once the outcome
// has been logged and shown.
void BookChoiceGroup::finish_test(bool ok, const QString& text, const std::string& shown) {
    refresh_ui_texts();
    show_enabled();
    const QString title = tr_text("book_test_title", "Connection Test");
    const QString address = QString::fromStdString(shown);
    if (ok) {
        // Both values go into one arg() call, which fills the places in a single pass; with
        // chained calls, an escape such as %2F in the address would be taken for the place %2.
        kel::log::info(lcBookChoice,
                       QStringLiteral("Connection test to %1: %2").arg(address, text));
        MessageBox::information(
            this, title,
            tr_text("book_test_ok", "The server answered:\n{address}\n\n{version}")
                .replace(QStringLiteral("{address}"), address)
                .replace(QStringLiteral("{version}"), text));
    } else {
        kel::log::warning(lcBookChoice,
                          QStringLiteral("Connection test to %1 failed: %2").arg(address, text));
        MessageBox::warning(
            this, title,
            tr_text("book_test_failed", "The server cannot be reached:\n{address}\n\n{error}")
                .replace(QStringLiteral("{address}"), address)
                .replace(QStringLiteral("{error}"), text));
    }
    emit tested(ok);
}
