#pragma once

#include <QGroupBox>
#include <QList>

#include "core/business_details.h"

class QLabel;
class QLineEdit;
class Translator;

namespace kel::storage {
class Book;
}

// The "Your business" group of the settings tab: the seller's details printed on order
// confirmations. A field is stored in `settings` when the user leaves it with a changed value.
// The fields take texts of any length: what is stored is what was typed or pasted.
class BusinessDetailsGroup : public QGroupBox {
    Q_OBJECT
  public:
    explicit BusinessDetailsGroup(kel::storage::Book& book, QWidget* parent = nullptr);

    // Fills the fields from the stored settings.
    void load_settings();
    // Brings the group of `window` into view (its tab made current) and puts the focus on its
    // first field; false when `window` holds no such group.
    static bool show_in(QWidget* window);
    void refresh_ui_texts();

    // One per field of BusinessDetails, in its order ("business_name_edit", ...).
    QList<QLineEdit*> edits;

  private:
    void store(std::size_t index);

    kel::storage::Book& book_;
    Translator& translator_;
    QList<QLabel*> labels_;
    BusinessDetails stored_;
};
