/*
 * Turns two kinds of failed save, a busy book and a lost server connection, into a message box in
 * the interface language. A save's exception handler passes the failure to tell_if_book_busy and
 * shows its own message only when that returns false.
 */
#include "ui/common/book_busy.h"

#include "i18n/translations.h"
#include "storage/book_failures.h"
#include "storage/server_reach.h"
#include "ui/common/message_box.h"

namespace kel::ui {

bool is_book_busy(const std::exception& failure) {
    return kel::storage::is_busy(failure);
}

QString book_busy_text() {
    return get_translator().t(QStringLiteral("book_busy"),
                              QStringLiteral("The book is busy — another program is writing to "
                                             "it. Nothing was saved; try again in a moment."));
}

bool tell_if_book_busy(QWidget* parent, const std::exception& failure) {
    // The lost connection is asked about first, and it is this call that passes the loss on, so it
    // has to run even when the failure might also look like a busy book.
    if (kel::storage::report_if_lost(failure)) {
        // The store's transaction was not committed: the server keeps the book as it was.
        MessageBox::warning(
            parent,
            get_translator().t(QStringLiteral("server_lost_title"),
                               QStringLiteral("Server Unreachable")),
            get_translator().t(QStringLiteral("server_lost_save"),
                               QStringLiteral("The connection to the server of the order book "
                                              "was lost. Nothing was saved. The window tries to "
                                              "reach the server again; save once it is back.")));
        return true;
    }
    // Any other failure is left for the caller to show.
    if (!is_book_busy(failure)) {
        return false;
    }
    MessageBox::warning(
        parent,
        get_translator().t(QStringLiteral("book_busy_title"), QStringLiteral("The Book Is Busy")),
        book_busy_text());
    return true;
}

}  // namespace kel::ui
