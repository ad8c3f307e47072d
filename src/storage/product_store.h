#pragma once

#include <QString>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/product.h"

namespace kel::storage {

// A save refused because another product already carries the code: nothing was written. It
// names that product so the user can find it.
class CodeTaken : public std::runtime_error {
  public:
    CodeTaken(QString code, long long other_id, QString other_name)
        : std::runtime_error("the product code " + code.toStdString() +
                             " is already used by product " + std::to_string(other_id)),
          code_(std::move(code)),
          other_id_(other_id),
          other_name_(std::move(other_name)) {}
    const QString& code() const { return code_; }
    long long other_id() const { return other_id_; }
    const QString& other_name() const { return other_name_; }

  private:
    QString code_;
    long long other_id_;
    QString other_name_;
};

// The product catalogue, written and read on the window's thread. Each change is one
// transaction: committed, or rolled back and passed on (a std::exception). Codes are stored
// trimmed, an empty code as none.
class ProductStore {
  public:
    virtual ~ProductStore() = default;

    // What `remove` did.
    enum class Removal {
        Deleted,
        // Order lines name the product: it was archived instead, never deleted.
        Archived,
    };

    // Stores a new product; returns its id. Throws CodeTaken when another product has the code.
    virtual long long add(const Product& product) = 0;
    // Rewrites the product `product_id` from `product` (its archived mark included) and marks
    // it updated now, when it is still the version the form was filled from
    // (`product.row_version`; 0: any); otherwise nothing is written and a Conflict
    // (storage/conflict.h) is thrown. Throws CodeTaken when another product has the code.
    virtual void update(long long product_id, const Product& product) = 0;
    // Archives the product (or brings it back with `archived` false) over `expected_version`
    // (0: any); a product changed or deleted since throws a Conflict.
    virtual void set_archived(long long product_id, bool archived, long long expected_version) = 0;
    // Deletes the product when no order line names it; otherwise archives it. Over
    // `expected_version` (0: any) as `set_archived`.
    virtual Removal remove(long long product_id, long long expected_version) = 0;
    // The stored product; nothing when there is no such product.
    virtual std::optional<Product> find(long long product_id) = 0;
};

}  // namespace kel::storage
