#pragma once

#include <exception>

namespace kel::storage {

// True when `failure` is the book refusing a write because another connection holds it (the
// file book answers "database is locked" or "database table is locked"; the server book's
// statement waited its two seconds for a row or table another desk holds): nothing was stored,
// and the same action may succeed in a moment.
bool is_busy(const std::exception& failure);

}  // namespace kel::storage
