#pragma once

#include <QString>
#include <optional>

class QLineEdit;
class QWidget;

// The field of a form that takes payment terms in days (core/payment_terms.h): a short line
// that is empty for none. `placeholder` says what an empty field means where it is used.
QLineEdit* make_terms_field(QWidget* parent, const QString& name, const std::optional<int>& days,
                            const QString& placeholder);

// Shows `placeholder` in the empty field, which is made wide enough for it.
void set_terms_placeholder(QLineEdit* field, const QString& placeholder);

// The terms the field holds. When they are not terms a form accepts, the user is told so in a
// box over `form`, the field gets the focus with its text selected, and nothing is returned.
std::optional<std::optional<int>> terms_of(QWidget* form, QLineEdit* field);

// The text that tells what a terms field takes.
QString terms_rule_text();
