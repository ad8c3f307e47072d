#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>
#include <functional>
#include <optional>
#include <unordered_set>
#include <vector>

#include "core/status_engine.h"
#include "storage/order_reads.h"
#include "ui/common/keyed_pages.h"

// The smart-close candidates as the dialog lists them. A hundred thousand candidates are never
// held whole: the model knows every candidate's key and whether the workflow lets it close, in
// list order, and keeps the rows of the pages around what the view shows; a row it does not
// have yet is asked of `row_source` and drawn blank until it arrives.
//
// The ticks cost nothing per row: a candidate the workflow lets close is ticked unless the
// user changed it, so only the changed keys are kept. One that would be refused is never ticked.
class SmartCloseModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Column { TICK, NUMBER, CUSTOMER, FULFILLMENT, LAST_ACTIVITY, STATUS, REFUSAL, COLUMNS };
    // A listed candidate and the workflow's verdict on closing it, judged when it was read.
    struct Row {
        kel::storage::SmartCloseCandidate candidate;
        StatusVerdict verdict;
    };
    // Each page's rows, by position within the page; a key no longer stored has no row.
    using Page = std::vector<std::optional<Row>>;
    // Rows read and kept together.
    static constexpr int kPageRows = KeyedPages<Page>::kPageRows;
    // Asked for the rows of candidates `ids`, listed from `first_row` on; the answer comes back
    // through `put_rows`.
    using RowSource = KeyedPages<Page>::Source;

    explicit SmartCloseModel(QObject* parent = nullptr);

    void set_headers(const QStringList& headers);
    void set_row_source(RowSource source) { pages_.set_source(std::move(source)); }

    // Lists the candidates `ids`, in list order, and whether each may close (`closable`, one
    // per key). Every closable candidate starts ticked.
    void set_candidates(std::vector<long long> ids, std::vector<bool> closable);
    // Rows read for the listed positions from `first_row` on. A row's verdict replaces the one
    // its key was listed with: the order may have changed since.
    void put_rows(int first_row, QList<Row> rows);
    // True once the candidates are known.
    bool listed() const { return listed_; }

    long long order_id_at(int row) const;
    bool closable_at(int row) const;
    bool ticked_at(int row) const;
    // Ticks or unticks the candidate on `row`; false when it cannot be ticked.
    bool set_ticked(int row, bool ticked);
    // Ticks every candidate that may close, or none.
    void tick_all(bool ticked);
    long long ticked_count() const;
    // Candidates the workflow would refuse to close.
    long long refused_count() const;
    // The keys of the ticked candidates, in list order.
    std::vector<long long> ticked_ids() const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  signals:
    // The ticks, or what may be ticked, changed.
    void ticks_changed();
    // The rows of the first page arrived.
    void first_rows_shown();

  private:
    // The row at `row` when its page is at hand; asks for the page otherwise.
    const Row* row_at(int row) const;
    void keep_page(int page, QList<Row> rows);
    void set_closable(std::size_t row, bool closable);

    // The candidates' keys and the pages of rows read for them.
    KeyedPages<Page> pages_;
    std::vector<bool> closable_;
    long long closable_count_ = 0;
    bool listed_ = false;
    // Whether a closable candidate is ticked unless its key is among `changed_`.
    bool ticked_by_default_ = true;
    std::unordered_set<long long> changed_;
    QStringList headers_;
};
