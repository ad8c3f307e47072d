#pragma once

#include <string>

class QCoreApplication;

// A second copy started on an order book that a running copy holds: logs one line saying the
// book is already open, shows a box in the stored language (read without writing anything)
// and returns exit code 0 once the box is closed or the loop is ended otherwise; the book is
// not touched. `install_signals` gives the copy the program's signal handling for its loop.
int show_already_open_notice(int argc, char* argv[], const std::string& db_path,
                             void (*install_signals)(QCoreApplication&));
