#include "storage/import_store.h"

#include <stdexcept>

#include "platform/job_control.h"
#include "storage/postgres/pg_book.h"
#include "storage/sqlite/db_manager.h"

namespace kel::storage {

namespace sqlite {
std::unique_ptr<ImportStore> make_import_store(DatabaseManager& db);
}
namespace postgres {
std::unique_ptr<ImportStore> make_import_store(kel::pg::Connection& connection);
}

kel::import::Plan ImportStore::apply(const kel::import::PlanOptions& options,
                                     const kel::import::Mapping& mapping,
                                     const std::vector<QStringList>& rows,
                                     const std::vector<int>& source_rows,
                                     kel::JobControl* control) {
    try {
        // A lock that is not granted still leaves the server's transaction begun: it is rolled
        // back below as any other failure.
        begin_locked(options.kind);
        // The records as they are under the lock: what another desk stored since the dry
        // run is matched as well, so that what the plan says is what is stored.
        const std::vector<kel::import::StoredRecord> stored = read_stored(options.kind, control);
        kel::import::Plan plan =
            kel::import::make_plan(options, mapping, rows, source_rows, stored, control);
        const qint64 total = plan.counts.added + plan.counts.updated;
        write(plan, control, 0, total);
        kel::stop_if_cancelled(control);
        commit();
        return plan;
    } catch (...) {
        rollback();
        throw;
    }
}

std::unique_ptr<ImportStore> open_import_store(Book& book) {
    if (auto* file = dynamic_cast<DatabaseManager*>(&book)) {
        return sqlite::make_import_store(*file);
    }
    if (auto* server = dynamic_cast<postgres::PgBook*>(&book)) {
        return postgres::make_import_store(server->connection());
    }
    throw std::logic_error("no import store for this kind of book");
}

}  // namespace kel::storage
