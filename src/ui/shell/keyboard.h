#pragma once

#include <QStringList>

class MainWindow;

// The keyboard of the main window: shortcuts, access keys on buttons and the accessible names
// of the search boxes, filters and tables, so every action of the orders and customers tabs
// can be done without a mouse.
//
//   Ctrl+N           new order / new customer (on their tab)
//   Enter, double-click   edit the selected order, line or customer
//   Delete           delete the selected order, line or customer (asks first)
//   Ctrl+F           the tab's search box
//   F5               reload the tab
//   Ctrl+1 … Ctrl+5  the five tabs
//   Ctrl+Q           close the window (the normal close, with its automatic backup)
namespace kel::ui {

// Installs the shortcuts on a built window and applies the texts below.
void install_keyboard(MainWindow& window);

// Accessible names and access keys in the catalogue's current language; again after every
// change of language, since the tabs then set their button texts anew.
void apply_keyboard_texts(MainWindow& window);

// `texts` with an access key marked ('&') in each where one can be had: a letter not taken by
// another text of the group, preferably the first letter of a word, ASCII before other Latin
// letters. Texts with a key already keep it; texts without a usable letter (Chinese) stay as
// they are.
QStringList with_access_keys(const QStringList& texts);

}  // namespace kel::ui
