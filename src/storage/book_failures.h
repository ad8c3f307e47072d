#pragma once

#include <exception>

namespace kel::storage {

// True when `failure` is the book refusing a write because another connection holds it (the
// file book answers "database is locked" or "database table is locked"): nothing was stored,
// and the same action may succeed in a moment.
bool is_busy(const std::exception& failure);

}  // namespace kel::storage
