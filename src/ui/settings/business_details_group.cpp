/*
 * Shows the business details as a grid of labelled line edits and saves each one by itself when
 * its editing ends. A single index ties everything together: position i in BusinessDetails::kKeys,
 * labels_, edits and stored_ means the same detail. stored_ holds the values last read or saved,
 * and store() compares against it to skip unchanged fields. show_in() lets other code bring the
 * group into view in a window that contains it.
 */
#include "ui/settings/business_details_group.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabWidget>
#include <limits>

#include "i18n/translations.h"
#include "platform/logging.h"
#include "storage/book.h"
#include "storage/settings_store.h"
#include "ui/common/message_box.h"

namespace {
Q_LOGGING_CATEGORY(lcBusiness, "ui.business_details")

constexpr int kPairsPerRow = 2;
}  // namespace

BusinessDetailsGroup::BusinessDetailsGroup(kel::storage::Book& book, QWidget* parent)
    : QGroupBox(parent), book_(book), translator_(get_translator()) {
    setObjectName(QStringLiteral("business_group"));
    auto* grid = new QGridLayout(this);
    for (std::size_t i = 0; i < BusinessDetails::kKeys.size(); ++i) {
        auto* label = new QLabel(this);
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(BusinessDetails::kKeys[i]) +
                            QStringLiteral("_edit"));
        // A line edit keeps 32,767 characters unless told otherwise, and would store a longer
        // text cut after an edit.
        edit->setMaxLength(std::numeric_limits<int>::max());
        label->setBuddy(edit);
        // Each detail takes a label column and an edit column, two details to a row: i = 3 gives
        // row 1 and column 2, with its edit in column 3.
        const int row = static_cast<int>(i) / kPairsPerRow;
        const int column = (static_cast<int>(i) % kPairsPerRow) * 2;
        grid->addWidget(label, row, column);
        grid->addWidget(edit, row, column + 1);
        labels_.append(label);
        edits.append(edit);
        connect(edit, &QLineEdit::editingFinished, this, [this, i] { store(i); });
    }
    // Only the edit columns, 1 and 3, take up extra width.
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    refresh_ui_texts();
    load_settings();
}

void BusinessDetailsGroup::refresh_ui_texts() {
    // A group box title reads a single '&' as the mark of a shortcut key; doubled, it is shown as
    // a plain '&'.
    setTitle(translator_.t(QStringLiteral("your_business"), QStringLiteral("Your business"))
                 .replace(QLatin1Char('&'), QStringLiteral("&&")));
    const auto set_label = [this](int index, const char* key, const char* fallback) {
        labels_[index]->setText(
            translator_.t(QString::fromLatin1(key), QString::fromLatin1(fallback)) +
            QStringLiteral(":"));
    };
    // In the order of BusinessDetails::kKeys.
    set_label(0, "business_name", "Business name");
    set_label(1, "address", "Address");
    set_label(2, "tax_number", "Tax number");
    set_label(3, "bank_account", "Bank account");
    set_label(4, "phone", "Phone");
    set_label(5, "email", "Email");
}

void BusinessDetailsGroup::load_settings() {
    stored_ = book_.settings().business_details();
    // setText() does not emit editingFinished, so filling the fields does not set off store().
    for (qsizetype i = 0; i < edits.size(); ++i) {
        edits[i]->setText(stored_.field(static_cast<std::size_t>(i)));
    }
}

void BusinessDetailsGroup::store(std::size_t index) {
    const QString value = edits[static_cast<qsizetype>(index)]->text().trimmed();
    if (value == stored_.field(index)) {
        return;
    }
    try {
        book_.settings().set(QString::fromLatin1(BusinessDetails::kKeys[index]), value);
        // Updated only after set() has returned without throwing. After a failure the old value
        // stays here and the new text stays in the field, so the next time its editing ends the
        // save is tried again.
        stored_.field(index) = value;
    } catch (const std::exception& e) {
        const QString reason = QString::fromUtf8(e.what());
        kel::log::error(lcBusiness, QStringLiteral("Error saving business details: ") + reason);
        MessageBox::critical(this, translator_.t(QStringLiteral("error"), QStringLiteral("Error")),
                             translator_.t(QStringLiteral("failed_to_save_business_details"),
                                           QStringLiteral("Failed to save your business details")) +
                                 QStringLiteral(": ") + reason);
    }
}

// Returns false for a null window or one without this group. Otherwise it returns true, even when
// there is no tab widget or scroll area around the group; those steps are then skipped.
bool BusinessDetailsGroup::show_in(QWidget* window) {
    auto* group = window != nullptr ? window->findChild<BusinessDetailsGroup*>() : nullptr;
    if (group == nullptr) {
        return false;
    }
    // The page of the tab that holds the group is the ancestor whose parent is the tab
    // widget's stack.
    for (QWidget* page = group; page != nullptr; page = page->parentWidget()) {
        // QTabWidget keeps its pages in an inner QStackedWidget, so the tab widget is the page's
        // grandparent, and setCurrentWidget() needs the page itself rather than the group.
        auto* stack = qobject_cast<QStackedWidget*>(page->parentWidget());
        auto* tabs = stack != nullptr ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
        if (tabs != nullptr) {
            tabs->setCurrentWidget(page);
            break;
        }
    }
    for (QWidget* ancestor = group->parentWidget(); ancestor != nullptr;
         ancestor = ancestor->parentWidget()) {
        // Only the nearest enclosing scroll area is moved.
        if (auto* scroll = qobject_cast<QScrollArea*>(ancestor)) {
            scroll->ensureWidgetVisible(group);
            break;
        }
    }
    group->edits.first()->setFocus(Qt::OtherFocusReason);
    return true;
}
