#pragma once

#include <QDateTime>
#include <QString>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/customer.h"
#include "core/order.h"
#include "core/order_item.h"
#include "core/product.h"

namespace kel::storage {

// A save or deletion refused because the stored record is no longer the version its form was
// filled from: another desk changed or deleted it meanwhile. Nothing of the refused change was
// written. It carries the stored record as it is now (nothing when it is gone), so that the
// window can show it beside the form and the user can choose to reload or to overwrite it.
class Conflict : public std::runtime_error {
  public:
    enum class Kind { Order, Line, Customer, Product };

    // The stored record as it is now; each leaves the record gone when given nothing.
    static Conflict on_order(long long order_id, std::optional<Order> stored) {
        Conflict conflict(Kind::Order, order_id, stored.has_value());
        if (stored) {
            conflict.stored_version_ = stored->row_version;
            conflict.changed_by_ = stored->changed_by;
            conflict.changed_at_ = stored->updated_at;
        }
        conflict.order_ = std::move(stored);
        return conflict;
    }
    static Conflict on_line(long long item_id, std::optional<OrderItem> stored) {
        Conflict conflict(Kind::Line, item_id, stored.has_value());
        if (stored) {
            conflict.stored_version_ = stored->row_version;
        }
        conflict.line_ = std::move(stored);
        return conflict;
    }
    static Conflict on_customer(long long customer_id, std::optional<Customer> stored) {
        Conflict conflict(Kind::Customer, customer_id, stored.has_value());
        if (stored) {
            conflict.stored_version_ = stored->row_version;
            conflict.changed_by_ = stored->changed_by;
            conflict.changed_at_ = stored->updated_at;
        }
        conflict.customer_ = std::move(stored);
        return conflict;
    }
    static Conflict on_product(long long product_id, std::optional<Product> stored) {
        Conflict conflict(Kind::Product, product_id, stored.has_value());
        if (stored) {
            conflict.stored_version_ = stored->row_version;
            conflict.changed_by_ = stored->changed_by;
            conflict.changed_at_ = stored->updated_at;
        }
        conflict.product_ = std::move(stored);
        return conflict;
    }

    Kind kind() const { return kind_; }
    long long key() const { return key_; }
    // True when the record was deleted on another desk.
    bool gone() const { return !exists_; }
    // The stored record's version: what a save that overwrites it must expect.
    long long stored_version() const { return stored_version_; }
    // Who changed the stored record last (a server book's login); empty when the book does not
    // say (a file book, a line, a record never changed since it was made).
    const QString& changed_by() const { return changed_by_; }
    // When the stored record was last changed (UTC); nothing for a line or a gone record.
    const std::optional<QDateTime>& changed_at() const { return changed_at_; }

    // The stored record of the kind refused; nothing when it is gone or of another kind.
    const std::optional<Order>& stored_order() const { return order_; }
    const std::optional<OrderItem>& stored_line() const { return line_; }
    const std::optional<Customer>& stored_customer() const { return customer_; }
    const std::optional<Product>& stored_product() const { return product_; }

  private:
    Conflict(Kind kind, long long key, bool exists)
        : std::runtime_error(what_text(kind, key, exists)),
          kind_(kind),
          key_(key),
          exists_(exists) {}

    static std::string what_text(Kind kind, long long key, bool exists) {
        const char* record = kind == Kind::Order      ? "order"
                             : kind == Kind::Line     ? "order line"
                             : kind == Kind::Customer ? "customer"
                                                      : "product";
        return std::string(record) + " " + std::to_string(key) +
               (exists ? " was changed on another desk since it was read"
                       : " was deleted on another desk");
    }

    Kind kind_;
    long long key_;
    bool exists_;
    long long stored_version_ = 0;
    QString changed_by_;
    std::optional<QDateTime> changed_at_;
    std::optional<Order> order_;
    std::optional<OrderItem> line_;
    std::optional<Customer> customer_;
    std::optional<Product> product_;
};

}  // namespace kel::storage
