/*
 * Drives the customer list and its forms through a real widget and a temporary database, then
 * checks stored rows, listed rows, emitted signals and message boxes. A form blocks the call that
 * opens it, so a test first schedules the answers with answer_next_form(), then calls
 * add_customer() or edit_customer(), and checks the outcome once that call returns. Replies to
 * message boxes are queued beforehand too, and MessageBox::shown() tells afterwards which boxes
 * came up. A question with no queued reply gets its default button, which for the questions asked
 * here is No. Database, widget, language and message boxes are set up anew around each test.
 */
#include <QApplication>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "i18n/translations.h"
#include "support/test_support.h"
#include "ui/common/message_box.h"
#include "ui/customers/customer_dialog.h"
#include "ui/customers/customer_summary_panel.h"
#include "ui/customers/customers_table_model.h"
#include "ui/customers/customers_widget.h"
#include "ui/orders/order_dialog.h"
#include "ui/orders/order_item_dialog.h"

namespace {

// The order is relied on in three places: stored() pairs the names with the columns of its SELECT,
// the header test expects field i in list column i + 1, and the form test expects the rows in this
// sequence. Adding "_edit" to a name gives the object name of its input, and the name itself is
// the translation key of its label.
const QStringList kFields = {"company_name", "contact_person", "phone", "email",
                             "address",      "tags",           "notes"};

using Form = QMap<QString, QString>;  // field name -> text typed into it

// Answers the customer form that opens next: types `form` into the named fields, then presses
// Save (or Cancel). `seen` receives what the form showed when it opened. `then` runs on a form
// still open after that press; a form left open after it is closed without a question, so a
// failing test ends instead of waiting.
void answer_next_form(const Form& form, bool save = true, Form* seen = nullptr,
                      QString* title = nullptr,
                      std::function<void(CustomerDialog&)> then = nullptr) {
    // The zero timer fires once an event loop runs, which is the loop of the form being opened, so
    // this must be scheduled before the call that opens the form. The capture copies `form` and
    // `then` but just the addresses in `seen` and `title`; what those point to, and whatever
    // `then` refers to, must live until the form has been answered.
    QTimer::singleShot(0, [=] {
        CustomerDialog* dialog = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            // The visibility test skips forms that still exist but are closed or were not yet
            // shown.
            if (auto* found = qobject_cast<CustomerDialog*>(widget); found && found->isVisible()) {
                dialog = found;
            }
        }
        // A failed check in here records the failure and leaves this lambda, not the test function
        // that scheduled it.
        QVERIFY2(dialog != nullptr, "no customer form is open");
        if (title != nullptr) {
            *title = dialog->windowTitle();
        }
        for (const QString& field : kFields) {
            const QString name = field + QStringLiteral("_edit");
            // Single-line fields are looked up first; a name that is no QLineEdit has to be a
            // QPlainTextEdit, as address and notes are, or the check below fails with the name.
            if (auto* line = dialog->findChild<QLineEdit*>(name)) {
                if (seen != nullptr) {
                    (*seen)[field] = line->text();
                }
                // Tested with contains() so that a field given as an empty text is really emptied,
                // while a field left out of `form` keeps what the dialog loaded.
                if (form.contains(field)) {
                    line->setText(form.value(field));
                }
            } else {
                auto* text = dialog->findChild<QPlainTextEdit*>(name);
                QVERIFY2(text != nullptr, qPrintable(name));
                if (seen != nullptr) {
                    (*seen)[field] = text->toPlainText();
                }
                if (form.contains(field)) {
                    text->setPlainText(form.value(field));
                }
            }
        }
        // click() runs the handler to its end, including questions answered from the queue, so the
        // visibility checked next tells whether the press closed the form.
        dialog->findChild<QPushButton*>(save ? "save_btn" : "cancel_btn")->click();
        if (dialog->isVisible() && then) {
            then(*dialog);
        }
        // done() ends the form directly, without going through the discard question, so this way
        // out adds no entry to MessageBox::shown() and uses up no queued answer.
        if (dialog->isVisible()) {
            dialog->done(QDialog::Rejected);
        }
    });
}

// The seven stored texts of a customer, null where the column is NULL.
Form stored(TempBook& db, long long id) {
    // The columns must stand in the order of kFields, because the loop below matches them by
    // position. An unknown id gives an empty map, whose value() is a null text for each name.
    const QList<QStringList> rows = db.table(
        "SELECT company_name, contact_person, phone, email, address, tags, notes FROM customers "
        "WHERE customer_id = ?",
        {id});
    Form out;
    if (!rows.isEmpty()) {
        for (int i = 0; i < kFields.size(); ++i) {
            out[kFields.at(i)] = rows.first().at(i);
        }
    }
    return out;
}

// Inserts straight into the table, past the form and its duplicate check, and returns the new id.
// The list is not reloaded here: a test that selects or reads rows calls refresh_data() or changes
// the search first.
long long add_row(TempBook& db, const QString& name, const QString& email = QString(),
                  const QString& phone = QString(), const QString& tags = QString()) {
    db.execute("INSERT INTO customers (company_name, email, phone, tags) VALUES (?, ?, ?, ?)", name,
               email, phone, tags);
    db.commit();
    // Reads the new row's id as the highest one, which holds as long as ids grow with each insert.
    return db.scalar("SELECT MAX(customer_id) FROM customers");
}

// The list's rows as the table shows them.
CustomersTableModel& model_of(const CustomersWidget& widget) {
    // Requires that the view sits directly on a CustomersTableModel, with no proxy in between. Row
    // numbers taken from the model are therefore the rows in displayed order, also after sorting.
    return *qobject_cast<CustomersTableModel*>(widget.list_view()->model());
}

// Column 1 is the company name; column 0 holds the id.
QStringList shown_names(CustomersWidget& widget) {
    QStringList names;
    for (int row = 0; row < model_of(widget).rowCount(); ++row) {
        names << model_of(widget).text_at(row, 1);
    }
    return names;
}

// Selects by id, not by row number, since sorting and reloading move rows. The customer must be in
// the list as last loaded, so rows added with add_row() need a reload first.
void select_id(CustomersWidget& widget, long long id) {
    for (int row = 0; row < model_of(widget).rowCount(); ++row) {
        if (model_of(widget).customer_id_at(row) == id) {
            widget.list_view()->setCurrentIndex(model_of(widget).index(row, 0));
            return;
        }
    }
    // QFAIL returns from this helper only. The calling test carries on with the failure recorded
    // and the earlier selection in place.
    QFAIL("customer not listed");
}

// Shorthand for t() with plain literals. Key and fallback are read as Latin-1, so text outside
// that set must not be passed through here.
QString tr_(const char* key, const char* fallback) {
    return t(QString::fromLatin1(key), QString::fromLatin1(fallback));
}

}  // namespace

// QtTest runs the private slots in the order they are declared, with init() and cleanup() around
// each test and around each row of a data-driven one. Tests can therefore count rows and signals
// from zero and expect the first customer to get id 1.
class TestCustomersWidget : public QObject {
    Q_OBJECT

    std::unique_ptr<TempDb> temp;
    // Declared after temp, so that even without cleanup() the widget is destroyed before the
    // database it was built on.
    std::unique_ptr<CustomersWidget> widget;
    TempBook& db() { return *temp; }

  private slots:
    // Lets the tests feed replies with queue_answer() and read the boxes back from shown(), where
    // a person would otherwise have to click. Set once for the run; init() clears the recorded
    // boxes and leftover replies before each test.
    void initTestCase() { MessageBox::set_test_mode(true); }

    void init() {
        // Set before the widget is built, so its first texts are in this language. It also undoes
        // the switch to German that some tests leave behind.
        set_language(QStringLiteral("sr"));
        MessageBox::clear();
        temp = std::make_unique<TempDb>();
        widget = std::make_unique<CustomersWidget>(db());
    }

    void cleanup() {
        // The widget goes first because it was constructed on the database that the next line
        // destroys.
        widget.reset();
        temp.reset();
    }

    void form_and_columns() {
        Customer record;
        record.customer_id = 7;
        record.company_name = QStringLiteral("Acme");
        record.notes = QStringLiteral("two\nlines");
        // A record with an id makes this an edit form, while the default-constructed dialog below
        // is the form for a new customer. The title is what tells them apart.
        CustomerDialog dialog(record);
        QCOMPARE(dialog.windowTitle(), t(QStringLiteral("edit_customer")));
        QCOMPARE(CustomerDialog().windowTitle(), t(QStringLiteral("new_customer")));
        QCOMPARE(dialog.minimumWidth(), 500);
        QCOMPARE(dialog.notes_edit->toPlainText(), QStringLiteral("two\nlines"));
        auto* form = qobject_cast<QFormLayout*>(dialog.layout());
        QVERIFY(form);
        // The list's fields, with the tax number and the default payment terms after the
        // address: (label key, field name).
        QList<QPair<QString, QString>> rows;
        for (const QString& field : kFields) {
            rows << qMakePair(field, field + QStringLiteral("_edit"));
        }
        // Positions count from 0: address is row 4, so the tax number goes in at 5 and pushes tags
        // to 6. The next insert at 6 pushes tags on to 7 and notes to 8.
        rows.insert(5, {QStringLiteral("tax_number"), QStringLiteral("tax_number_edit")});
        rows.insert(6, {QStringLiteral("default_payment_terms_days"),
                        QStringLiteral("payment_terms_edit")});
        // Seven listed fields and the two inserted ones make 9, plus the button row gives 10.
        QCOMPARE(form->rowCount(), rows.size() + 1);  // and Save / Cancel
        for (int row = 0; row < rows.size(); ++row) {
            auto* label =
                qobject_cast<QLabel*>(form->itemAt(row, QFormLayout::LabelRole)->widget());
            QCOMPARE(label->text(), t(rows.at(row).first) + QStringLiteral(":"));
            QCOMPARE(form->itemAt(row, QFormLayout::FieldRole)->widget()->objectName(),
                     rows.at(row).second);
        }

        auto* model = &model_of(*widget);
        QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("ID"));
        // Columns 1 to 7 carry the seven fields, so column 1 is kFields.at(0), the company name,
        // and column 7 is the notes.
        for (int column = 1; column < 8; ++column) {
            QCOMPARE(model->headerData(column, Qt::Horizontal).toString(),
                     t(kFields.at(column - 1)));
        }
        set_language(QStringLiteral("de"));
        // Changing the language alone does not touch a widget already built; this call renews its
        // headers and the search placeholder. The expected German is spelled out so that a missing
        // translation cannot match itself.
        widget->refresh_ui_texts();
        QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Firmenname"));
        QCOMPARE(widget->search_field()->placeholderText(), QStringLiteral("Suchen..."));
        QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("ID"));
    }

    // A form saved with surrounding spaces stores trimmed texts; an empty one stores seven
    // empty texts (not NULL); hostile text is stored and listed exactly as typed.
    void add_stores_trimmed_and_hostile_text_as_typed() {
        // Mixes quotes, SQL, the LIKE wildcards, a four-byte UTF-8 character, a line break and
        // 10,000 letters. It begins with a letter and a field name is appended to it, so there is
        // no outer white space and trimming must leave it unchanged.
        const QString hostile =
            QStringLiteral("O'Brien \"x\"); DROP TABLE customers; -- 100% a_b ") +
            QString::fromUtf8("\xF0\x9F\x98\x80\nnext line ") + QString(10000, QChar('w'));
        struct Case {
            Form typed;
            Form expected;
        };
        // Trimming works on the ends of the whole text, not on each line: the address "\n Main 1\n
        // Town \n" becomes "Main 1\n Town", with the inner line break and the space before Town
        // kept.
        const QList<Case> cases = {
            {{{"company_name", "  Acme  "},
              {"contact_person", "\tAna "},
              {"phone", " 011 "},
              {"email", " a@b.rs "},
              {"address", "\n Main 1\n Town \n"},
              {"tags", " vip "},
              {"notes", "  n  "}},
             {{"company_name", "Acme"},
              {"contact_person", "Ana"},
              {"phone", "011"},
              {"email", "a@b.rs"},
              {"address", "Main 1\n Town"},
              {"tags", "vip"},
              {"notes", "n"}}},
            {{}, {}},
            {{}, {}},
        };
        QSignalSpy changed(widget.get(), &CustomersWidget::customer_changed);
        for (int i = 0; i < cases.size(); ++i) {
            Form typed = cases[i].typed;
            Form expected = cases[i].expected;
            if (i == 2) {  // hostile text in every field
                for (const QString& field : kFields) {
                    // The field name at the end makes the seven texts differ, so a value stored in
                    // the wrong column would show up.
                    typed[field] = hostile + field;
                    expected[field] = hostile + field;
                }
                typed["address"] = hostile + QStringLiteral("\nsecond line");
                expected["address"] = typed["address"];
            }
            for (const QString& field : kFields) {
                // Fields the case does not mention are expected as empty texts, which spares the
                // empty case from listing all seven.
                if (!expected.contains(field)) {
                    expected[field] = QStringLiteral("");
                }
            }
            // The empty company name of case 2 matches case 1's: say Yes to the question.
            MessageBox::queue_answer(QMessageBox::Yes);
            answer_next_form(typed);
            widget->add_customer();
            // The database starts empty, so the customer saved in round i has the id i + 1.
            const Form got = stored(db(), i + 1);
            for (const QString& field : kFields) {
                // QString compares a null text equal to an empty one, so this check passes for a
                // NULL column too. The query after the loop, which counts NULL columns, tells the
                // two apart, and the row count before it notices a row that was not stored.
                QCOMPARE(got.value(field), expected.value(field));
            }
            // One signal for each saved customer, counted over all rounds.
            QCOMPARE(changed.count(), i + 1);
        }
        QCOMPARE(scalar(db(), "SELECT COUNT(*) FROM customers"), 3LL);
        // Blank fields are empty texts, never NULL.
        QCOMPARE(scalar(db(),
                        "SELECT COUNT(*) FROM customers WHERE company_name IS NULL OR "
                        "contact_person IS NULL OR phone IS NULL OR email IS NULL OR address "
                        "IS NULL OR tags IS NULL OR notes IS NULL"),
                 0LL);
        // Listed as stored: the hostile row's cells read back exactly.
        const auto* model = &model_of(*widget);
        // Without this flag the loop would pass silently if customer 3 were not listed at all.
        bool found = false;
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->customer_id_at(row) == 3) {
                found = true;
                QCOMPARE(model->text_at(row, 0), QStringLiteral("3"));
                // text_at() gives the whole text of a cell, whereas data() shortens a long one for
                // display, so the exact comparison has to be made here. Columns 2 and 5 are
                // contact person and address.
                QCOMPARE(model->text_at(row, 2), hostile + QStringLiteral("contact_person"));
                QCOMPARE(model->text_at(row, 5), hostile + QStringLiteral("\nsecond line"));
            }
        }
        QVERIFY(found);
        // A transaction left open after a save would leave the stored rows uncommitted.
        QVERIFY(!db().in_transaction());
    }

    // Cancel on a changed form asks first; Enter (No) keeps the form with what was typed, Yes
    // throws it away. An unchanged form closes at once.
    void cancel_asks_before_discarding_typed_fields() {
        QSignalSpy changed(widget.get(), &CustomersWidget::customer_changed);
        bool kept = false;
        // Nothing is queued for the question raised by Cancel, so it gets the default No and the
        // form is still open when this function runs.
        answer_next_form({{"company_name", "Acme"}, {"notes", "two\nlines"}}, false, nullptr,
                         nullptr, [&](CustomerDialog& dialog) {
                             // Recorded in a flag and checked after the form has closed, which
                             // also catches the case that this function was not run at all.
                             kept = dialog.company_name_edit->text() == "Acme" &&
                                    dialog.notes_edit->toPlainText() == "two\nlines";
                             MessageBox::queue_answer(QMessageBox::Yes);
                             QTest::keyClick(&dialog, Qt::Key_Escape);
                             QVERIFY(!dialog.isVisible());
                         });
        widget->add_customer();
        QVERIFY(kept);
        // One question from the Cancel button and one from Escape; both ways out must show the
        // same box.
        QCOMPARE(MessageBox::shown().size(), 2);
        for (const MessageBox::Shown& box : MessageBox::shown()) {
            QCOMPARE(box.icon, MessageBox::Icon::Question);
            QCOMPARE(box.title, tr_("discard_changes_title", "Discard Changes"));
            QCOMPARE(box.text, tr_("discard_changes", "Discard the changes made in this form?"));
        }
        QCOMPARE(scalar(db(), "SELECT COUNT(*) FROM customers"), 0LL);
        QCOMPARE(changed.count(), 0);

        // Unchanged (or typed and put back): closed without a question.
        MessageBox::clear();
        // Setting an empty text in a field that is already empty leaves the form equal to how it
        // opened, so Cancel has nothing to ask about.
        answer_next_form({{"company_name", ""}}, false);
        widget->add_customer();
        QVERIFY(MessageBox::shown().isEmpty());
        QCOMPARE(scalar(db(), "SELECT COUNT(*) FROM customers"), 0LL);
    }

    // QtTest calls the _data slot first and then runs the test of the same name once for each row,
    // each time with a fresh database.
    void search_matches_name_or_tags_as_like_does_data() {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("names");
        // Listed by company name in byte order: capitals before small letters.
        QTest::newRow("empty") << "" << QStringList{"", "ABBA", "Zulu", "cab", "other"};
        // The match ignores the case of letters and looks inside words. ABBA and cab match by name
        // and Zulu by "lab" in its tags.
        QTest::newRow("ab") << "ab" << QStringList{"ABBA", "Zulu", "cab"};
        QTest::newRow("AB") << "AB" << QStringList{"ABBA", "Zulu", "cab"};
        QTest::newRow("Ab spaced") << "  Ab " << QStringList{"ABBA", "Zulu", "cab"};
        // The typed text is not escaped, so % acts as the LIKE wildcard for any run of characters,
        // including none. Even the row with empty name and tags is listed.
        QTest::newRow("lone percent") << "%" << QStringList{"", "ABBA", "Zulu", "cab", "other"};
        // Here _ stands for exactly one character, so the row with empty name and tags drops out.
        QTest::newRow("underscore") << "_" << QStringList{"ABBA", "Zulu", "cab", "other"};
        // One character of any kind between a and b: ABBA matches by its first three letters and
        // Zulu by "axb" in its tags. In cab nothing comes between a and b.
        QTest::newRow("a_b") << "a_b" << QStringList{"ABBA", "Zulu"};
        QTest::newRow("quote") << "'" << QStringList{};
    }
    void search_matches_name_or_tags_as_like_does() {
        QFETCH(QString, search);
        QFETCH(QStringList, names);
        add_row(db(), "cab");
        add_row(db(), "Zulu", "", "", "lab, axb");
        add_row(db(), "ABBA");
        add_row(db(), "");  // empty name and tags
        // Matches only by contact person or e-mail: not listed for "ab".
        db().execute("INSERT INTO customers (company_name, contact_person, email) VALUES (?, ?, ?)",
                     "other", "Abe", "ab@x.rs");
        db().commit();
        // Every keystroke reloads.
        widget->search_field()->setText(QStringLiteral("no such text"));
        // Besides showing that a search can empty the list, this makes the next setText() a real
        // change. Setting an empty text in a field that is already empty sends no textChanged, and
        // the rows inserted above would not be loaded.
        QCOMPARE(model_of(*widget).rowCount(), 0);
        widget->search_field()->setText(search);
        QCOMPARE(shown_names(*widget), names);
    }

    void header_sorts_and_long_cells_are_cut() {
        add_row(db(), "Beta", "z@x.rs");
        add_row(db(), "alpha", "y@x.rs");
        // Gamma gets the empty e-mail and the huge tags text, so after the sort by e-mail below it
        // is row 0, where the long cell is looked up.
        add_row(db(), "Gamma", "", "", QString(300000, QChar('t')));
        widget->refresh_data();
        // Byte order of company names until a header is clicked.
        QCOMPARE(shown_names(*widget), (QStringList{"Beta", "Gamma", "alpha"}));
        QHeaderView* header = widget->list_view()->horizontalHeader();
        // Setting the indicator stands in for a click on the header. The order is still by bytes,
        // now reversed: small a comes after capital G and B.
        header->setSortIndicator(1, Qt::DescendingOrder);
        QCOMPARE(shown_names(*widget), (QStringList{"alpha", "Gamma", "Beta"}));
        header->setSortIndicator(4, Qt::AscendingOrder);  // e-mail; empty first
        QCOMPARE(shown_names(*widget), (QStringList{"Gamma", "alpha", "Beta"}));
        // The 300,000-character tags cell shows its start; the tooltip a good deal more.
        const QModelIndex tags = model_of(*widget).index(0, 6);
        // The cell shows exactly kMaxCellChars characters followed by one ellipsis character, so
        // the full text is not handed to the view for painting.
        QCOMPARE(tags.data().toString(),
                 QString(CustomersTableModel::kMaxCellChars, QChar('t')) + QChar(0x2026));
        QVERIFY(tags.data(Qt::ToolTipRole).toString().size() > 1000);
        QVERIFY(tags.data(Qt::ToolTipRole).toString().size() < 2100);
        // Gamma's name fits its cell, so there is no tooltip to repeat it.
        QVERIFY(!model_of(*widget).index(0, 1).data(Qt::ToolTipRole).isValid());
    }

    void duplicate_question_on_add() {
        // Two customers already share the exact name, so the question has to list both, in the
        // order of their ids.
        const long long first = add_row(db(), "Acme");
        const long long second = add_row(db(), "Acme", "x@acme.rs");
        add_row(db(), "acme");  // another letter case is not a duplicate
        QSignalSpy changed(widget.get(), &CustomersWidget::customer_changed);

        const QString expected =
            tr_("found_duplicates", "Found {count} potential duplicate(s)")
                .replace(QStringLiteral("{count}"), QStringLiteral("2")) +
            QStringLiteral(":\n\n- Acme (ID: %1)\n- Acme (ID: %2)\n\n").arg(first).arg(second) +
            tr_("continue_anyway", "Do you want to continue anyway?");

        // No returns to the form with everything typed; Save again and Yes stores it.
        MessageBox::queue_answer(QMessageBox::No);
        // Replies are used in the order they were queued: No for the first Save, Yes for the
        // second.
        MessageBox::queue_answer(QMessageBox::Yes);
        Form after_no;
        long long count_after_no = -1;
        answer_next_form(
            {{"company_name", "Acme"}, {"phone", "011 22"}, {"address", "Main 1\nTown"}}, true,
            nullptr, nullptr, [&](CustomerDialog& dialog) {
                after_no = {{"company_name", dialog.company_name_edit->text()},
                            {"phone", dialog.phone_edit->text()},
                            {"address", dialog.address_edit->toPlainText()}};
                // Counted while the form is still open after No. The three rows added above must
                // be the only ones, which shows that the check comes before the insert.
                count_after_no = scalar(db(), "SELECT COUNT(*) FROM customers");
                dialog.save_btn->click();
            });
        widget->add_customer();
        QCOMPARE(
            after_no,
            (Form{{"company_name", "Acme"}, {"phone", "011 22"}, {"address", "Main 1\nTown"}}));
        QCOMPARE(count_after_no, 3LL);
        // Pressing Save a second time repeats the check and shows the same question, since the
        // answer No is not remembered.
        QCOMPARE(MessageBox::shown().size(), 2);
        for (const MessageBox::Shown& box : MessageBox::shown()) {
            QCOMPARE(box.title, tr_("potential_duplicate", "Potential Duplicate"));
            QCOMPARE(box.text, expected);
        }
        QCOMPARE(scalar(db(),
                        "SELECT COUNT(*) FROM customers WHERE company_name = 'Acme' AND "
                        "address = 'Main 1\nTown'"),
                 1LL);
        QCOMPARE(changed.count(), 1);
    }

    void edit_updates_and_asks_only_about_others() {
        const long long acme = add_row(db(), "Acme", "a@acme.rs", "011");
        const long long beta = add_row(db(), "Beta");
        // Gives both rows an old time stamp, so that a rewritten row can be told from an untouched
        // one without comparing against the clock.
        db().execute("UPDATE customers SET updated_at = '2000-01-01 00:00:00'");
        db().commit();
        widget->refresh_data();
        QSignalSpy changed(widget.get(), &CustomersWidget::customer_changed);

        // Unchanged: no question, the row is rewritten with a new time stamp.
        select_id(*widget, acme);
        QCOMPARE(widget->get_selected_customer_id(), std::optional<long long>(acme));
        Form seen;
        QString title;
        answer_next_form({}, true, &seen, &title);
        widget->edit_customer();
        QCOMPARE(title, t(QStringLiteral("edit_customer")));
        QCOMPARE(seen.value("company_name"), QStringLiteral("Acme"));
        QCOMPARE(seen.value("email"), QStringLiteral("a@acme.rs"));
        // The saved row itself still carries the name Acme, so the absence of a question shows
        // that the duplicate check leaves out the customer being edited.
        QVERIFY(MessageBox::shown().isEmpty());
        QCOMPARE(changed.count(), 1);
        // Exactly one row is newer: Acme was rewritten although nothing changed in the form, and
        // Beta still has the stamp from 2000.
        QCOMPARE(scalar(db(), "SELECT COUNT(*) FROM customers WHERE updated_at > '2000-01-02'"),
                 1LL);

        // Renamed to another customer's name: that one is named, in the interface language;
        // No (Enter) keeps the form open and the stored row as it was.
        select_id(*widget, acme);
        bool still_open = false;
        answer_next_form({{"company_name", "  Beta "}, {"notes", "new"}}, true, nullptr, nullptr,
                         [&](CustomerDialog& dialog) {
                             // The spaces are still there: the name is trimmed for the comparison
                             // with Beta, but the text in the form is left as typed.
                             still_open = dialog.company_name_edit->text() == "  Beta ";
                         });
        widget->edit_customer();
        QVERIFY(still_open);
        // Just the duplicate question. The helper then closes the open form with done(), which
        // asks nothing, so no discard question is counted.
        QCOMPARE(MessageBox::shown().size(), 1);
        QCOMPARE(MessageBox::shown().at(0).title,
                 tr_("potential_duplicate", "Potential Duplicate"));
        QCOMPARE(MessageBox::shown().at(0).text,
                 tr_("found_duplicates", "").replace("{count}", "1") +
                     QStringLiteral(":\n\n- Beta (ID: %1)\n\n").arg(beta) +
                     tr_("continue_anyway", ""));
        QCOMPARE(stored(db(), acme).value("company_name"), QStringLiteral("Acme"));
        QCOMPARE(changed.count(), 1);

        MessageBox::clear();
        MessageBox::queue_answer(QMessageBox::Yes);
        select_id(*widget, acme);
        answer_next_form({{"company_name", "  Beta "}, {"notes", "new"}});
        widget->edit_customer();
        QCOMPARE(stored(db(), acme).value("company_name"), QStringLiteral("Beta"));
        QCOMPARE(stored(db(), acme).value("notes"), QStringLiteral("new"));
        // The phone was not typed into the form, so this shows that saving writes back the loaded
        // value of a field nobody touched.
        QCOMPARE(stored(db(), acme).value("phone"), QStringLiteral("011"));
        QCOMPARE(changed.count(), 2);
    }

    // Under another language the duplicate questions of adding and editing and the refused
    // delete speak that language; a customer with orders is refused before any question.
    void texts_in_the_interface_language() {
        const long long acme = add_row(db(), "Acme");
        const long long other = add_row(db(), "Other");
        // Gives Acme the orders SO-2025-000001 to SO-2025-000003, the count of 3 that the refusal
        // must mention.
        for (int i = 0; i < 3; ++i) {
            db().execute(
                "INSERT INTO orders (order_number, created_date, customer_id) VALUES (?, ?, ?)",
                QStringLiteral("SO-2025-00000%1").arg(i + 1), "2025-03-07", acme);
        }
        db().commit();
        set_language(QStringLiteral("de"));
        widget->refresh_ui_texts();
        widget->refresh_data();

        // Written out in German instead of being built with tr_(), so the translated wording
        // itself is checked.
        const QString question = QStringLiteral(
                                     "1 mögliche(s) Duplikat(e) gefunden:\n\n- Acme (ID: %1)\n\n"
                                     "Möchten Sie trotzdem fortfahren?")
                                     .arg(acme);
        // Enter on the question keeps the form; Escape and Yes throw it away.
        MessageBox::queue_answer(QMessageBox::No);
        MessageBox::queue_answer(QMessageBox::Yes);
        // Runs on the form left open by No. Escape raises the discard question, which takes the
        // queued Yes and closes the form. Used for both the add and the edit form.
        const auto discard = [](CustomerDialog& dialog) {
            QTest::keyClick(&dialog, Qt::Key_Escape);
        };
        answer_next_form({{"company_name", "Acme"}}, true, nullptr, nullptr, discard);
        widget->add_customer();
        QCOMPARE(MessageBox::shown().at(0).title, QStringLiteral("Mögliches Duplikat"));
        QCOMPARE(MessageBox::shown().at(0).text, question);
        QCOMPARE(MessageBox::shown().at(1).title, QStringLiteral("Änderungen verwerfen"));

        MessageBox::clear();
        MessageBox::queue_answer(QMessageBox::No);
        MessageBox::queue_answer(QMessageBox::Yes);
        select_id(*widget, other);
        answer_next_form({{"company_name", "Acme"}}, true, nullptr, nullptr, discard);
        widget->edit_customer();
        QCOMPARE(MessageBox::shown().size(), 2);
        QCOMPARE(MessageBox::shown().at(0).title, QStringLiteral("Mögliches Duplikat"));
        QCOMPARE(MessageBox::shown().at(0).text, question);
        // The duplicate question was declined and the form thrown away, so the typed name must not
        // have reached the database.
        QCOMPARE(stored(db(), other).value("company_name"), QStringLiteral("Other"));

        // Deleting a customer with three orders: refused with the name and count, unasked.
        MessageBox::clear();
        QSignalSpy changed(widget.get(), &CustomersWidget::customer_changed);
        // If a question did come up, this reply would confirm it and the deletion would go on. The
        // single warning and the unchanged row counts below show that it was not used.
        MessageBox::queue_answer(QMessageBox::Yes);
        select_id(*widget, acme);
        widget->delete_customer();
        QCOMPARE(MessageBox::shown().size(), 1);
        QCOMPARE(MessageBox::shown().at(0).icon, MessageBox::Icon::Warning);
        QCOMPARE(MessageBox::shown().at(0).title, QStringLiteral("Löschen nicht möglich"));
        QCOMPARE(MessageBox::shown().at(0).text,
                 QStringLiteral("„Acme“ hat 3 Auftrag/Aufträge und kann nicht gelöscht werden."));
        QCOMPARE(scalar(db(), "SELECT COUNT(*) FROM customers"), 2LL);
        QCOMPARE(scalar(db(), "SELECT COUNT(*) FROM orders"), 3LL);
        QCOMPARE(changed.count(), 0);
        MessageBox::clear();  // the unused Yes

        // The question names the customer it deletes.
        select_id(*widget, other);
        widget->delete_customer();
        QCOMPARE(MessageBox::shown().size(), 1);
        QCOMPARE(MessageBox::shown().at(0).text,
                 QStringLiteral("Möchten Sie den Kunden „Other“ wirklich löschen?"));
        // Nothing was queued for this question, so it took its default No and the customer
        // remains.
        QCOMPARE(scalar(db(), "SELECT COUNT(*) FROM customers"), 2LL);
    }

    void delete_asks_then_removes() {
        const long long keep = add_row(db(), "Keep");
        const long long gone = add_row(db(), "Gone");
        widget->refresh_data();
        QSignalSpy changed(widget.get(), &CustomersWidget::customer_changed);

        select_id(*widget, gone);
        // Enter: nothing queued, so the question's default button is pressed.
        widget->delete_customer();
        QCOMPARE(MessageBox::shown().size(), 1);
        QCOMPARE(MessageBox::shown().at(0).text,
                 tr_("confirm_delete_named_customer", "").replace("{name}", "Gone"));
        QCOMPARE(scalar(db(), "SELECT COUNT(*) FROM customers"), 2LL);

        MessageBox::queue_answer(QMessageBox::Yes);
        // The customer is not selected again: declining the question above has to leave the
        // selection in place, or this call would have nothing to delete.
        widget->delete_customer();
        QCOMPARE(scalar(db(), "SELECT COUNT(*) FROM customers"), 1LL);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(shown_names(*widget), QStringList{"Keep"});
        // With the selected row gone, the selection must be empty and not move on to the
        // neighbouring customer.
        QVERIFY(!widget->get_selected_customer_id().has_value());
        Q_UNUSED(keep);
    }

    // A saved customer is selected in the list, the search cleared first when it hides it;
    // an edited one stays selected.
    void saved_customer_is_selected() {
        add_row(db(), "Alpha");
        add_row(db(), "Beta");
        struct Case {
            const char* search;
            const char* name;
            const char* search_after;
        };
        const Case cases[] = {
            {"", "Gamma", ""},
            {"zzz", "Delta", ""},       // hidden by the search: it goes
            {"Eps", "Epsilon", "Eps"},  // listed under the search: it stays
        };
        for (const Case& c : cases) {
            // For "zzz" this empties the list before the form opens, so the new customer could not
            // be shown under that search.
            widget->search_field()->setText(QString::fromLatin1(c.search));
            answer_next_form({{"company_name", QString::fromLatin1(c.name)}});
            widget->add_customer();
            // The customer just added has the highest id, so this is the one that must be
            // selected.
            const long long id = scalar(db(), "SELECT MAX(customer_id) FROM customers");
            QCOMPARE(widget->search_field()->text(), QString::fromLatin1(c.search_after));
            QCOMPARE(widget->get_selected_customer_id(), std::optional<long long>(id));
            QCOMPARE(widget->list_view()->selectionModel()->selectedRows().size(), 1);
            // The summary panel has to follow the selection made by the program, not just one made
            // with the mouse.
            QCOMPARE(widget->findChild<QLabel*>("summary_name_label")->text(),
                     QString::fromLatin1(c.name));
        }
        // Renamed out of the search: still selected, the search cleared.
        const long long epsilon = scalar(db(), "SELECT MAX(customer_id) FROM customers");
        // Works on the selection left by the last round: Epsilon, listed under the search "Eps".
        // The new name Zeta no longer matches that search.
        answer_next_form({{"company_name", "Zeta"}});
        widget->edit_customer();
        QCOMPARE(widget->search_field()->text(), QString());
        QCOMPARE(widget->get_selected_customer_id(), std::optional<long long>(epsilon));
        QVERIFY(MessageBox::shown().isEmpty());
    }

    // Address and notes: Tab and Shift+Tab move between the fields and type nothing, nor does
    // Ctrl+Tab; Enter still breaks the line.
    void tab_leaves_the_text_areas() {
        CustomerDialog dialog;
        dialog.show();
        // Keyboard focus moves only within the active window, so the form is activated and waited
        // for before focusWidget() is compared.
        QApplication::setActiveWindow(&dialog);
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        // Each text area with its neighbours in tab order. From the notes, the last field, Tab
        // goes to the Save button.
        const struct {
            QPlainTextEdit* area;
            QWidget* next;
            QWidget* previous;
        } areas[] = {{dialog.address_edit, dialog.tax_number_edit, dialog.email_edit},
                     {dialog.notes_edit, dialog.save_btn, dialog.tags_edit}};
        for (const auto& a : areas) {
            a.area->setFocus();
            // Typed text first, then Ctrl+Tab, Enter and Tab. Of the three just Enter may add
            // something, so the area must end as "ab" and one line break, also after going back
            // with Shift+Tab.
            QTest::keyClicks(a.area, "ab");
            QTest::keyClick(a.area, Qt::Key_Tab, Qt::ControlModifier);
            QTest::keyClick(a.area, Qt::Key_Return);
            QTest::keyClick(a.area, Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), a.next);
            a.area->setFocus();
            QTest::keyClick(a.area, Qt::Key_Backtab, Qt::ShiftModifier);
            QCOMPARE(QApplication::focusWidget(), a.previous);
            QCOMPARE(a.area->toPlainText(), QStringLiteral("ab\n"));
        }
        // Both areas now hold text, so reject() asks before closing and needs a Yes.
        MessageBox::queue_answer(QMessageBox::Yes);
        dialog.reject();
        QVERIFY(!dialog.isVisible());

        // The order's notes are the same kind of field.
        OrderDialog order(db());
        QVERIFY(order.notes_edit->tabChangesFocus());
        // A date field's calendar, once opened, is not a changed field of the form.
        order.date_edit->calendarWidget()->show();
        QVERIFY(!order.has_changes());
    }

    // Every form: Escape on a changed form asks (Enter keeps it), on an unchanged one closes.
    void every_form_asks_before_discarding_data() {
        QTest::addColumn<int>("form");
        QTest::newRow("customer") << 0;
        QTest::newRow("order") << 1;
        QTest::newRow("order line") << 2;
    }
    void every_form_asks_before_discarding() {
        QFETCH(int, form);
        add_row(db(), "Acme");
        // Builds the form under test as its common base type, so the same steps apply to all
        // three. It is called twice, since each half of the test needs a form nobody has touched.
        const auto make = [&]() -> std::unique_ptr<RecordDialog> {
            switch (form) {
                case 0:
                    return std::make_unique<CustomerDialog>();
                case 1:
                    return std::make_unique<OrderDialog>(db());
                default:
                    return std::make_unique<OrderItemDialog>();
            }
        };
        // Changes one input in each form, a different kind each time: a text area, a number box
        // and a text line. The casts rely on `form` being the same value that make() used.
        const auto change = [&](RecordDialog& dialog) {
            switch (form) {
                case 0:
                    static_cast<CustomerDialog&>(dialog).notes_edit->setPlainText("x");
                    break;
                case 1:
                    static_cast<OrderDialog&>(dialog).probability_spin->setValue(40);
                    break;
                default:
                    static_cast<OrderItemDialog&>(dialog).unit_edit->setText("kg");
            }
        };
        std::unique_ptr<RecordDialog> dialog = make();
        dialog->show();
        // The values a form opens with, such as defaults filled in for a new record, must not
        // count as changes.
        QVERIFY(!dialog->has_changes());
        QTest::keyClick(dialog.get(), Qt::Key_Escape);
        QVERIFY(!dialog->isVisible());
        QVERIFY(MessageBox::shown().isEmpty());

        dialog = make();
        dialog->show();
        change(*dialog);
        QVERIFY(dialog->has_changes());
        QTest::keyClick(dialog.get(), Qt::Key_Escape);  // no answer queued: Enter, No
        QVERIFY(dialog->isVisible());
        QCOMPARE(MessageBox::shown().size(), 1);
        QCOMPARE(MessageBox::shown().at(0).title, tr_("discard_changes_title", "Discard Changes"));
        MessageBox::queue_answer(QMessageBox::Yes);
        // The first attempt used Escape and this one uses the button, so both ways out are seen to
        // ask on a changed form.
        dialog->findChild<QPushButton*>("cancel_btn")->click();
        QVERIFY(!dialog->isVisible());
        QCOMPARE(dialog->result(), int(QDialog::Rejected));
        QCOMPARE(MessageBox::shown().size(), 2);
    }

    void edit_or_delete_without_selection_warns() {
        add_row(db(), "Acme");
        widget->refresh_data();
        QVERIFY(!widget->get_selected_customer_id().has_value());
        QSignalSpy changed(widget.get(), &CustomersWidget::customer_changed);
        // A form that opened anyway would be cancelled here and counted.
        bool form_opened = false;
        // A zero-interval timer fires whenever an event loop runs, including that of a modal form.
        // Without it a form opened by mistake would leave the test waiting for input.
        QTimer guard;
        connect(&guard, &QTimer::timeout, [&] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                form_opened = true;
                dialog->reject();
            }
        });
        guard.start(0);
        for (auto handler : {&CustomersWidget::edit_customer, &CustomersWidget::delete_customer}) {
            // Cleared for each handler, so that exactly one warning can be expected from either of
            // them.
            MessageBox::clear();
            (widget.get()->*handler)();
            QCOMPARE(MessageBox::shown().size(), 1);
            QCOMPARE(MessageBox::shown().at(0).icon, MessageBox::Icon::Warning);
            QCOMPARE(MessageBox::shown().at(0).title, tr_("warning", "Warning"));
            QCOMPARE(MessageBox::shown().at(0).text,
                     tr_("please_select_customer", "Please select a customer"));
        }
        QVERIFY(!form_opened);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(scalar(db(), "SELECT COUNT(*) FROM customers"), 1LL);
    }

    // Failures roll back, are logged with the action's name and shown in an error box; nothing
    // is stored and nothing is announced. The faults are made by the book's own triggers, each
    // in the book's dialect.
    void failures_roll_back_and_show_error_box() {
        // The test runs against either kind of book, and triggers, error texts and column types
        // differ between the two.
        const bool server = db().backend() == Backend::Server;
        // Runs one of two versions of a statement: the first on a connection of the file-based
        // book, the second on the server.
        const auto ddl = [&](const char* file_sql, const char* server_sql) {
            if (server) {
                db().exec(server_sql);
            } else {
                db().file()->connect().exec(file_sql);
            }
        };
        const long long acme = add_row(db(), "Acme");
        // An order arrives between the count and the delete: the schema refuses the delete.
        ddl("CREATE TRIGGER late_order BEFORE DELETE ON customers BEGIN "
            "INSERT INTO orders (order_number, created_date, customer_id) "
            "VALUES ('SO-2025-000009', '2025-03-07', OLD.customer_id); END",
            "CREATE FUNCTION late_order() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
            "INSERT INTO orders (order_number, created_date, customer_id) "
            "VALUES ('SO-2025-000009', '2025-03-07', OLD.customer_id); RETURN OLD; END $$");
        // On the server a trigger only names a function, so the function has to exist before this
        // second statement. The file's trigger carries its body itself.
        if (server) {
            db().exec(
                "CREATE TRIGGER late_order BEFORE DELETE ON customers FOR EACH ROW "
                "EXECUTE FUNCTION late_order()");
        }
        widget->refresh_data();
        QSignalSpy changed(widget.get(), &CustomersWidget::customer_changed);

        select_id(*widget, acme);
        MessageBox::queue_answer(QMessageBox::Yes);
        // The expected log line must be announced before the action, and the test fails if it does
        // not arrive. Case is ignored because the databases spell "foreign key" differently in
        // their messages.
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression("^Error deleting customer: .*FOREIGN KEY",
                                                QRegularExpression::CaseInsensitiveOption));
        widget->delete_customer();
        // The confirmation question comes first and the error box after it, hence last() and not
        // at(0).
        QCOMPARE(MessageBox::shown().last().icon, MessageBox::Icon::Critical);
        QCOMPARE(MessageBox::shown().last().title, tr_("error", "Error"));
        QVERIFY(MessageBox::shown().last().text.startsWith(
            tr_("failed_to_delete_customer", "Failed to delete customer") + QStringLiteral(": ")));
        QCOMPARE(scalar(db(), "SELECT COUNT(*) FROM customers"), 1LL);
        // The order written by the trigger must be gone again: it belonged to the failed delete,
        // and the rollback undoes both.
        QCOMPARE(scalar(db(), "SELECT COUNT(*) FROM orders"), 0LL);
        QVERIFY(!db().in_transaction());

        // A stored time stamp that does not parse makes reading the row fail. The server's
        // time stamp column cannot hold such a text.
        if (!server) {
            MessageBox::clear();
            db().execute("UPDATE customers SET updated_at = '07.03.2025'");
            db().commit();
            // The list still shows the row from the last load, so it can be selected although its
            // stored time stamp no longer parses.
            select_id(*widget, acme);
            QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Error editing customer: "));
            // No form answer is scheduled, because the row is read before a form opens and that
            // reading is what fails.
            widget->edit_customer();
            QCOMPARE(MessageBox::shown().size(), 1);
            QVERIFY(MessageBox::shown().at(0).text.startsWith(
                tr_("failed_to_edit_customer", "Failed to edit customer") + QStringLiteral(": ")));
        }

        // The insert is refused.
        MessageBox::clear();
        // From here on every insert into customers fails with the text "refused", which lets the
        // log line and the error box be compared for both kinds of book.
        ddl("CREATE TRIGGER no_insert BEFORE INSERT ON customers BEGIN "
            "SELECT RAISE(ABORT, 'refused'); END",
            "CREATE FUNCTION no_insert() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
            "RAISE EXCEPTION 'refused'; END $$");
        if (server) {
            db().exec(
                "CREATE TRIGGER no_insert BEFORE INSERT ON customers FOR EACH ROW "
                "EXECUTE FUNCTION no_insert()");
        }
        // The form stays open with what was typed after the error box.
        bool kept = false;
        // Save fails and the form remains, so the check runs on the open form and the helper then
        // closes it.
        answer_next_form(
            {{"company_name", "New"}}, true, nullptr, nullptr,
            [&](CustomerDialog& dialog) { kept = dialog.company_name_edit->text() == "New"; });
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Error adding customer: refused"));
        widget->add_customer();
        QVERIFY(kept);
        QCOMPARE(MessageBox::shown().size(), 1);
        QCOMPARE(
            MessageBox::shown().at(0).text,
            tr_("failed_to_add_customer", "Failed to add customer") + QStringLiteral(": refused"));
        // Acme alone is left: neither the failed delete nor the refused insert changed the table.
        QCOMPARE(scalar(db(), "SELECT COUNT(*) FROM customers"), 1LL);
        // Counted since the start of the test, so it covers the failed delete, edit and insert
        // together.
        QCOMPARE(changed.count(), 0);
        QVERIFY(!db().in_transaction());

        // A failed load is only logged; the list keeps what it showed.
        MessageBox::clear();
        // Renaming the table makes the next load fail while the database itself stays open.
        if (server) {
            db().exec("ALTER TABLE customers RENAME TO customers_old");
        } else {
            db().file()->connect().exec("ALTER TABLE customers RENAME TO customers_old");
        }
        QTest::ignoreMessage(
            QtCriticalMsg,
            QRegularExpression(server ? "^Error refreshing customers: .*relation \"customers\" "
                                        "does not exist"
                                      : "^Error refreshing customers: no such table"));
        widget->refresh_data();
        // The old rows are kept, so a failed load must not clear the model before the new rows
        // have been read.
        QCOMPARE(shown_names(*widget), QStringList{"Acme"});
        QVERIFY(MessageBox::shown().isEmpty());
    }
};

// Supplies main() with the QApplication that widgets need. The .moc file included after it holds
// the meta-object code of the test class; it has to be included here because a Q_OBJECT class
// defined in a .cpp file has no header from which that code could be built.
QTEST_MAIN(TestCustomersWidget)
#include "test_customers_widget.moc"
