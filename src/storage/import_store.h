#pragma once

#include <QStringList>
#include <memory>
#include <vector>

#include "core/import/import_plan.h"

namespace kel {
class JobControl;
}

namespace kel::storage {

class Book;

// Where an import of customers or products reads the records it matches against and writes
// what its plan says, in bulk, through a connection of its own (a worker's book).
class ImportStore {
  public:
    virtual ~ImportStore() = default;

    // Every stored customer or product, for planning a dry run. Reports progress in records
    // (the total unknown) and throws JobCancelled once cancelled.
    virtual std::vector<kel::import::StoredRecord> read_stored(kel::import::Kind kind,
                                                               kel::JobControl* control) = 0;

    // Imports `rows` in one transaction: takes the book's write lock for the kind's table (so
    // that no other desk adds or changes a record meanwhile), reads the stored records again,
    // plans against them and writes the plan's additions and updates (an update raises the
    // record's version and names who changed it), then commits. Returns the plan as it was
    // written. A cancel or a failure rolls everything back (nothing is written) and throws
    // JobCancelled or the failure; a book another program holds is told as busy.
    kel::import::Plan apply(const kel::import::PlanOptions& options,
                            const kel::import::Mapping& mapping,
                            const std::vector<QStringList>& rows,
                            const std::vector<int>& source_rows, kel::JobControl* control);

  protected:
    // Opens the write transaction and takes the table's write lock.
    virtual void begin_locked(kel::import::Kind kind) = 0;
    // Writes the rows the plan adds and updates, inside the open transaction; reports each
    // written row as one more of `done` of `total`.
    virtual void write(const kel::import::Plan& plan, kel::JobControl* control, qint64 done,
                       qint64 total) = 0;
    virtual void commit() = 0;
    virtual void rollback() noexcept = 0;
};

// The import store of `book`: open it on a worker's book (Book::open_for_worker), whose
// connection it writes through.
std::unique_ptr<ImportStore> open_import_store(Book& book);

}  // namespace kel::storage
