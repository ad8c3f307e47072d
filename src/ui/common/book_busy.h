#pragma once

#include <QString>
#include <exception>

class QWidget;

// A save that meets another program's write lock on the book waits a short while (the window's
// connection gives up after two seconds) and then tells the user so, instead of holding the
// window for the whole wait or showing SQLite's own words.
namespace kel::ui {

// True when `failure` is the book refusing a write because another connection holds it.
bool is_book_busy(const std::exception& failure);

// What the user is told when a save met a busy book, in the interface language.
QString book_busy_text();

// When `failure` is a busy book: shows the "the book is busy — try again" box and returns true.
// When it is a server book's lost connection: shows that nothing was saved, tells the window
// (which shows the server as unreachable) and returns true. Returns false and shows nothing
// for any other failure.
bool tell_if_book_busy(QWidget* parent, const std::exception& failure);

}  // namespace kel::ui
