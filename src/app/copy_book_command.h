#pragma once

namespace kel {
struct CommandLine;
}

// `kelwick --copy-book SOURCE TARGET`: copies the order book on the console, without a window,
// in the language of the user's locale. Returns the exit code: 0 when the target holds the
// whole book, 1 when the copy was refused or failed (and nothing was kept).
int run_copy_book(const kel::CommandLine& command_line);
