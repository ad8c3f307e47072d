#pragma once

#include <functional>
#include <string>

class QCoreApplication;

// A second copy started on an order book that a running copy holds: logs one line saying the
// book is already open, shows a box in the stored language (read without writing anything)
// and returns exit code 0 once the box is closed or the loop is ended otherwise; the book is
// not touched. `install_signals` gives the copy the program's signal handling for its loop.
int show_already_open_notice(int argc, char* argv[], const std::string& db_path,
                             void (*install_signals)(QCoreApplication&));

// A start that finds the copy holding the book busy closing it (writing its automatic backup)
// waits for it: once the wait has lasted a moment, a small window in the stored language says
// so, with Cancel to give up. `wait_over` is asked every tenth of a second, on the window's
// thread, whether the wait has ended (the book is free, or the other copy runs after all).
// Returns true when it has, false when the user gave up or a signal ended the loop; one log
// line says the copy waits, one that it gave up.
bool wait_for_closing_copy(const std::string& db_path, const std::function<bool()>& wait_over);
