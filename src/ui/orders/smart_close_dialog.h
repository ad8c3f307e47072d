#pragma once

#include <QDate>
#include <QDialog>
#include <QString>
#include <vector>

class BookReader;
class QLabel;
class QPushButton;
class QTableView;
class SmartCloseModel;
namespace kel::storage {
class Book;
}

// Lists the smart-close candidates. Those the workflow lets close are ticked, and the user
// unticks those that must stay open; those it would refuse are listed with the reason, unticked
// and not tickable, so that nothing is offered that cannot be closed.
//
// The dialog opens at once and finds the candidates on a reader thread of its own; the rows
// are read a page at a time as the list scrolls. When there are none, or the book cannot be
// read, it closes itself and says which through `state`.
//
// Its parts, by objectName: info_label, smart_close_table (its model: smart_close_model),
// tick_all_btn, tick_none_btn, close_selected_btn, cancel_btn.
class SmartCloseDialog : public QDialog {
    Q_OBJECT
  public:
    enum class State {
        // The candidates are being found.
        Reading,
        // The candidates are listed.
        Listed,
        // There are none.
        Empty,
        // The book could not be read (see `failure`).
        Failed,
    };

    // Lists the candidates idle since `cutoff` or longer.
    SmartCloseDialog(kel::storage::Book& book, const QDate& cutoff, QWidget* parent = nullptr);
    ~SmartCloseDialog() override;

    State state() const { return state_; }
    // Why the book could not be read, in the database's words.
    QString failure() const { return failure_; }
    // How many candidates are listed, closable or not (0 while reading).
    long long candidate_count() const;
    // The keys of the ticked candidates, in the order of the list; only ones that may close.
    std::vector<long long> ticked_order_ids() const;

  signals:
    // The candidates were found (`state` tells whether any).
    void candidates_read();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void show_candidates(std::vector<long long> ids, std::vector<bool> closable);
    void fail(const QString& reason);
    // Ticks or unticks the current row.
    void toggle_current();
    void update_info();

    BookReader* reader_ = nullptr;
    SmartCloseModel* model_ = nullptr;
    QLabel* info_label_ = nullptr;
    QTableView* table_ = nullptr;
    QPushButton* tick_all_btn_ = nullptr;
    QPushButton* tick_none_btn_ = nullptr;
    QPushButton* close_selected_btn_ = nullptr;
    QPushButton* cancel_btn_ = nullptr;
    State state_ = State::Reading;
    QString failure_;
    bool columns_fitted_ = false;
};
