#pragma once

#include "core/customer.h"
#include "core/order.h"
#include "core/order_item.h"
#include "core/product.h"

class QWidget;
namespace kel::storage {
class Book;
class Conflict;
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

}  // namespace kel::ui
