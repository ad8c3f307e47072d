#pragma once

#include <QGroupBox>
#include <QList>

#include "documents/business_details.h"

class DatabaseManager;
class QLabel;
class QLineEdit;
class Translator;

// The "Your business" group of the settings tab: the seller's details printed on order
// confirmations. A field is stored in `settings` when the user leaves it with a changed value.
class BusinessDetailsGroup : public QGroupBox {
    Q_OBJECT
  public:
    explicit BusinessDetailsGroup(DatabaseManager& db_manager, QWidget* parent = nullptr);

    // Fills the fields from the stored settings.
    void load_settings();
    void refresh_ui_texts();

    // One per field of BusinessDetails, in its order ("business_name_edit", ...).
    QList<QLineEdit*> edits;

  private:
    void store(std::size_t index);

    DatabaseManager& db_manager_;
    Translator& translator_;
    QList<QLabel*> labels_;
    BusinessDetails stored_;
};
