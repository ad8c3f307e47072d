/*
 * Shows a dialog of orders suggested for closing and lets the user choose which of them to close.
 * The constructor builds the widgets, gives the model a way to ask for pages of rows, and then
 * posts one search for the candidates' keys. That search ends in show_candidates or fail, which
 * set the state before they emit candidates_read. From then on the model holds the ticks, and its
 * ticks_changed signal brings the label and buttons up to date through update_info. Nothing is
 * closed here: the caller reads ticked_order_ids once the dialog is accepted.
 */
#include "ui/orders/smart_close_dialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <string>

#include "core/status_engine.h"
#include "i18n/translations.h"
#include "storage/book_reader.h"
#include "storage/order_reads.h"
#include "storage/read_session.h"
#include "ui/orders/smart_close_model.h"

namespace {
constexpr int kFitSampleRows = 60;

// Both the search for keys and the later reading of rows judge through this function, so a row's
// verdict differs from its key's only when the order's data differ.
StatusVerdict closing_verdict(const QString& status, double fulfillment, long long item_count) {
    OrderProgress progress;
    progress.fulfillment = fulfillment;
    progress.item_count = item_count;
    return StatusEngine::judge(status, QStringLiteral("CLOSED"), progress);
}

// The English text is read as UTF-8 because it may hold characters outside ASCII, such as the
// ellipsis in the reading message.
QString tr_text(const char* key, const char* english) {
    return get_translator().t(QString::fromLatin1(key), QString::fromUtf8(english));
}
}  // namespace

SmartCloseDialog::SmartCloseDialog(kel::storage::Book& book, const QDate& cutoff, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("smart_close_dialog"));
    setWindowTitle(tr_text("smart_close_suggestions", "Smart Close Suggestions"));
    setMinimumSize(700, 500);
    // Wide enough for the reasons on a laptop's screen, never wider than the screen.
    if (const QScreen* shown_on = parent != nullptr ? parent->screen() : screen()) {
        const QRect room = shown_on->availableGeometry();
        // The floor of 700 by 500 repeats the minimum size set above. With 1366 by 728 available,
        // 90% of the width is 1229, capped to 1100, and 85% of the height is 618, which is kept.
        resize(std::max(700, std::min(1100, room.width() * 9 / 10)),
               std::max(500, std::min(640, room.height() * 85 / 100)));
    }

    auto* layout = new QVBoxLayout(this);
    info_label_ = new QLabel(this);
    info_label_->setObjectName(QStringLiteral("info_label"));
    // Plain text keeps the line break that update_info puts between sentences, and shows any
    // markup characters in a translation as they are.
    info_label_->setTextFormat(Qt::PlainText);
    info_label_->setWordWrap(true);
    layout->addWidget(info_label_);

    model_ = new SmartCloseModel(this);
    model_->setObjectName(QStringLiteral("smart_close_model"));
    model_->set_headers({tr_text("smart_close_select", "Select"),
                         tr_text("order_number", "Order #"), tr_text("customer", "Customer"),
                         tr_text("fulfillment_percent", "Fulfillment %"),
                         tr_text("last_activity", "Last Activity"), tr_text("status", "Status"),
                         tr_text("smart_close_refusal", "Why it cannot be closed")});
    table_ = new QTableView(this);
    table_->setObjectName(QStringLiteral("smart_close_table"));
    table_->setModel(model_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    // This stops editors from opening in the cells. The tick boxes still answer to the mouse,
    // since a checkable cell is toggled through the model's setData without an editor.
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setAlternatingRowColors(true);
    // Thousands of candidates in a large book: the columns are fitted to the rows around the
    // visible ones rather than measured over every row.
    table_->horizontalHeader()->setResizeContentsPrecision(kFitSampleRows);
    table_->verticalHeader()->setResizeContentsPrecision(kFitSampleRows);
    table_->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(table_);
    // Space ticks or unticks the current row, whichever of its cells is current.
    table_->installEventFilter(this);

    auto* buttons = new QHBoxLayout();
    // Buttons stand in the order of these calls, so the stretch added between them parts the two
    // tick buttons from the closing ones.
    const auto make_button = [this, buttons](const char* name, const QString& text) {
        auto* button = new QPushButton(text, this);
        button->setObjectName(QString::fromLatin1(name));
        buttons->addWidget(button);
        return button;
    };
    tick_all_btn_ = make_button("tick_all_btn", tr_text("smart_close_tick_all", "Tick All"));
    tick_none_btn_ = make_button("tick_none_btn", tr_text("smart_close_tick_none", "Tick None"));
    buttons->addStretch();
    close_selected_btn_ =
        make_button("close_selected_btn", tr_text("close_selected", "Close Selected"));
    cancel_btn_ = make_button("cancel_btn", tr_text("cancel", "Cancel"));
    // Enter in the list closes the ticked orders, as it always did.
    close_selected_btn_->setDefault(true);
    layout->addLayout(buttons);
    connect(tick_all_btn_, &QPushButton::clicked, this, [this] { model_->tick_all(true); });
    connect(tick_none_btn_, &QPushButton::clicked, this, [this] { model_->tick_all(false); });
    // Accepting only ends the dialog. The ticks stay in the model, where the caller can still read
    // them.
    connect(close_selected_btn_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_btn_, &QPushButton::clicked, this, &QDialog::reject);
    connect(model_, &SmartCloseModel::ticks_changed, this, &SmartCloseDialog::update_info);
    connect(model_, &SmartCloseModel::first_rows_shown, this, [this] {
        // The model announces the first page each time it arrives, which can be more than once.
        // Fitting only the first time keeps widths the user has set since.
        if (!columns_fitted_) {
            columns_fitted_ = true;
            // The reasons keep the rest of the width.
            for (int column = 0; column < SmartCloseModel::REFUSAL; ++column) {
                table_->resizeColumnToContents(column);
            }
        }
    });
    // Nothing is listed yet, so this shows the reading message and disables the three buttons that
    // depend on ticks.
    update_info();

    // The candidates are found among every order, and each page of rows read as the list
    // reaches it: off the window's thread, each with the workflow's verdict on closing it.
    reader_ = new BookReader(book, this);
    // The source is in place before the search below is posted, so the list can ask for rows as
    // soon as it has keys. The ids move into the closure because the read runs after this call has
    // returned.
    model_->set_row_source([this](int first_row, std::vector<long long> ids) {
        reader_->post(
            [this, first_row, ids = std::move(ids)](kel::storage::ReadSession& session,
                                                    const BookReader::Ticket& ticket) {
                auto rows = std::make_shared<QList<SmartCloseModel::Row>>();
                for (kel::storage::SmartCloseCandidate& candidate :
                     session.order_reads().smart_close_rows(ids)) {
                    // The verdict is taken before the candidate is moved into the row, as it needs
                    // the candidate's status.
                    const StatusVerdict verdict = closing_verdict(
                        candidate.status, candidate.fulfillment_percent, candidate.item_count);
                    rows->append(SmartCloseModel::Row{std::move(candidate), verdict});
                }
                // The model is touched only inside the delivered closure, never by the reading
                // code itself. The shared pointer lets that closure be copied without copying the
                // rows.
                ticket.deliver(
                    [this, first_row, rows] { model_->put_rows(first_row, std::move(*rows)); });
            },
            false);
    });
    reader_->post(
        [this, cutoff](kel::storage::ReadSession& session, const BookReader::Ticket& ticket) {
            // The two vectors run in parallel: each key found adds one entry to both, so position
            // n in one belongs to position n in the other.
            auto ids = std::make_shared<std::vector<long long>>();
            auto closable = std::make_shared<std::vector<bool>>();
            try {
                session.order_reads().smart_close_keys(
                    cutoff, [&](const kel::storage::SmartCloseKey& key) {
                        ids->push_back(key.order_id);
                        closable->push_back(
                            closing_verdict(key.status, key.fulfillment_percent, key.item_count)
                                .allowed());
                    });
            } catch (const std::exception& e) {
                // An error under a stale ticket is dropped, so a search nobody waits for any more
                // does not report the book as unreadable.
                if (ticket.stale()) {
                    return;
                }
                // The message is copied now, since the exception is gone by the time the closure
                // runs.
                const QString reason = QString::fromUtf8(e.what());
                ticket.deliver([this, reason] { fail(reason); });
                return;
            }
            ticket.deliver(
                [this, ids, closable] { show_candidates(std::move(*ids), std::move(*closable)); });
        });
}

SmartCloseDialog::~SmartCloseDialog() {
    // The reader's thread stops (a running read is interrupted) before the model goes.
    delete reader_;
    reader_ = nullptr;
}

long long SmartCloseDialog::candidate_count() const {
    return model_->rowCount();
}

std::vector<long long> SmartCloseDialog::ticked_order_ids() const {
    return model_->ticked_ids();
}

void SmartCloseDialog::show_candidates(std::vector<long long> ids, std::vector<bool> closable) {
    // Decided before the ids are moved into the model, after which the vector no longer tells
    // whether there were any.
    state_ = ids.empty() ? State::Empty : State::Listed;
    model_->set_candidates(std::move(ids), std::move(closable));
    if (state_ == State::Listed && model_->rowCount() > 0) {
        // A current row from the start lets Space work without a click first.
        table_->setCurrentIndex(model_->index(0, SmartCloseModel::NUMBER));
    }
    // Emitted before the dialog rejects itself, so listeners find the final state already set.
    emit candidates_read();
    if (state_ == State::Empty) {
        reject();
    }
}

// Ends the dialog with the same result as Cancel. The caller tells the two apart by the state,
// which is set together with the reason before the signal goes out.
void SmartCloseDialog::fail(const QString& reason) {
    state_ = State::Failed;
    failure_ = reason;
    emit candidates_read();
    reject();
}

// Space is consumed here. Passed on, it would reach the table too, and with the tick cell current
// the box would be toggled a second time, back to where it was. Space with a modifier goes to the
// table as usual.
bool SmartCloseDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == table_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) {
            toggle_current();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void SmartCloseDialog::toggle_current() {
    const QModelIndex current = table_->currentIndex();
    if (current.isValid()) {
        // On a refused row ticked_at is false, so this asks for a tick, which set_ticked turns
        // down without changing anything.
        model_->set_ticked(current.row(), !model_->ticked_at(current.row()));
    }
}

void SmartCloseDialog::update_info() {
    const bool listed = model_->listed();
    close_selected_btn_->setEnabled(listed && model_->ticked_count() > 0);
    // Nothing can be ticked when every candidate is refused. An empty list gives 0 < 0, so the
    // button is off there as well.
    tick_all_btn_->setEnabled(listed && model_->refused_count() < model_->rowCount());
    tick_none_btn_->setEnabled(listed && model_->ticked_count() > 0);
    if (!listed) {
        info_label_->setText(
            tr_text("smart_close_reading", "Looking for orders to suggest for closing…"));
        return;
    }
    // The count goes in after translation, so each language can place {count} where it needs it.
    // With 12 candidates of which 3 are refused, the first sentence says 12 and the last one says
    // 3.
    QStringList info{tr_text("smart_close_found", "Found {count} order(s) suggested for closing")
                         .replace(QStringLiteral("{count}"), QString::number(model_->rowCount())),
                     tr_text("smart_close_criteria",
                             "(fulfillment 85% or more, no activity for 14 days or more)")};
    if (model_->refused_count() > 0) {
        info << tr_text("smart_close_blocked",
                        "{count} of them cannot be closed as they stand: they are listed with "
                        "the reason and not ticked.")
                    .replace(QStringLiteral("{count}"), QString::number(model_->refused_count()));
    }
    info_label_->setText(info.join(QLatin1Char('\n')));
}
