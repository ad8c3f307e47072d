#pragma once

#include "core/customer.h"
#include "core/order.h"
#include "core/order_item.h"
#include "core/product.h"
#include "storage/conflict.h"

#include <functional>

class QWidget;
namespace kel::storage {
class Book;
}  // namespace kel::storage

namespace kel::ui {

// What the user chose when a save or a deletion met a record another desk changed or deleted.
enum class ConflictAnswer {
    Reload,     // take the stored record; nothing of the form is kept
    Overwrite,  // write the form over the stored version (deletion: delete it as it is now)
    Cancel,     // back to the form with its values; nothing is written
};

// Whether the refused change was a save of a form or a deletion.
enum class ConflictAction { Save, Delete };

// Asks through the MessageBox seam, in the warning box "Changed on Another Desk": which record,
// who changed it and when (as far as the book says), and in the detail each field's stored
// value beside `mine` (the form's values, or for a deletion the record as the user chose it).
// Overwrite is offered only while the record still exists; Enter and Escape press Cancel.
// `book` names the customers of an order.
ConflictAnswer ask_about_conflict(QWidget* parent, kel::storage::Book& book,
                                  const kel::storage::Conflict& conflict, const Order& mine,
                                  ConflictAction action);
ConflictAnswer ask_about_conflict(QWidget* parent, kel::storage::Book& book,
                                  const kel::storage::Conflict& conflict, const OrderItem& mine,
                                  ConflictAction action);
ConflictAnswer ask_about_conflict(QWidget* parent, kel::storage::Book& book,
                                  const kel::storage::Conflict& conflict, const Customer& mine,
                                  ConflictAction action);
ConflictAnswer ask_about_conflict(QWidget* parent, kel::storage::Book& book,
                                  const kel::storage::Conflict& conflict, const Product& mine,
                                  ConflictAction action);

// What came of a write over the version the user saw.
enum class WriteResult {
    Written,
    Reloaded,   // another desk's change met it and the user took the stored record
    Cancelled,  // another desk's change met it and the user kept the form; nothing written
};

// Runs `write`, which writes over `mine.row_version` (the version the user saw). When another
// desk changed or deleted the record meanwhile, asks what to do; on Overwrite, `mine` takes the
// stored version, `on_overwrite` (when given) adopts what else of the stored record the write
// keeps, and `write` runs again; on Reload, `on_reload` (when given) shows the stored record.
// Any other failure of `write` reaches the caller.
template <typename Record>
WriteResult write_or_ask(
    QWidget* parent, kel::storage::Book& book, Record& mine, ConflictAction action,
    const std::function<void()>& write,
    const std::function<void(const kel::storage::Conflict&)>& on_overwrite = {},
    const std::function<void(const kel::storage::Conflict&)>& on_reload = {}) {
    for (;;) {
        try {
            write();
            return WriteResult::Written;
        } catch (const kel::storage::Conflict& conflict) {
            const ConflictAnswer answer = ask_about_conflict(parent, book, conflict, mine, action);
            if (answer == ConflictAnswer::Overwrite) {
                mine.row_version = conflict.stored_version();
                if (on_overwrite) {
                    on_overwrite(conflict);
                }
                continue;
            }
            if (answer == ConflictAnswer::Reload) {
                if (on_reload) {
                    on_reload(conflict);
                }
                return WriteResult::Reloaded;
            }
            return WriteResult::Cancelled;
        }
    }
}

}  // namespace kel::ui
