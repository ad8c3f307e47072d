#pragma once

#include <QString>
#include <optional>

class DatabaseManager;
struct Order;

namespace SQLite {
class Database;
}

// Changes to an order made in the Edit Order form, and the order's number for questions that
// name it.
namespace kel::order_edits {

// The history note of a status set in the order form (stored in this form; the history panel
// shows it in the interface language).
inline const QString kFormStatusNote = QStringLiteral("Changed in the order form");

// Writes the form's fields to the stored order `order_id`. When the form's status differs from
// `stored_status`, the change is recorded in the status history with `kFormStatusNote` as its
// note. Both writes run inside the caller's transaction (opening one when none is open) and are
// not committed: the caller's one commit stores them together, or neither.
void save_form(DatabaseManager& db, long long order_id, const Order& order,
               const QString& stored_status);

// The stored number of order `order_id`; nothing when there is no such order.
std::optional<QString> order_number(SQLite::Database& db, long long order_id);

}  // namespace kel::order_edits
