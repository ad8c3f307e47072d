/*
 * Connects the order reading interfaces to the query functions that do the work, each run on the
 * database of a reader's session. The list reads fetch first rows, ids or the rows of given ids;
 * the others serve smart close and the order confirmation. The classes hold nothing but a
 * reference to the session, which must outlive them. Only first_rows has to restore the session's
 * stop check.
 */
#include "storage/sqlite/sqlite_order_reads.h"

#include "storage/sqlite/order_document_rows.h"
#include "storage/sqlite/order_list_query.h"
#include "storage/sqlite/smart_close_candidates.h"
#include "storage/sqlite/sqlite_session.h"

namespace kel::storage::sqlite {

OrderListRows SqliteOrderListReads::first_rows(const OrderListFilter& filter, int limit,
                                               const QDate& today) {
    // The read installs progress handlers of its own; the session's stop check comes back
    // afterwards, whichever way it ends.
    struct Rewatch {
        SqliteSession& session;
        ~Rewatch() { session.watch(); }
    } rewatch{session_};
    // SQLite keeps one progress handler per connection, so the session's own check is displaced
    // while the read's handlers are installed; the callback lets the read ask the session itself.
    return read_first_order_rows(session_.db(), filter, limit, today,
                                 [this] { return session_.stopped(); });
}

std::vector<long long> SqliteOrderListReads::order_ids(const OrderListFilter& filter) {
    return read_order_ids(session_.db(), filter);
}

OrderListRows SqliteOrderListReads::rows(const std::vector<long long>& ids, const QDate& today) {
    return read_order_rows(session_.db(), ids, today);
}

void SqliteOrderReads::smart_close_keys(const QDate& cutoff,
                                        const std::function<void(const SmartCloseKey&)>& each) {
    read_smart_close_keys(session_.db(), cutoff, each);
}

QList<SmartCloseCandidate> SqliteOrderReads::smart_close_rows(const std::vector<long long>& ids) {
    return read_smart_close_rows(session_.db(), ids);
}

std::optional<OrderConfirmationData> SqliteOrderReads::order_confirmation(
    long long order_id, kel::JobControl* control) {
    return load_order_confirmation(session_.db(), order_id, control);
}

}  // namespace kel::storage::sqlite
