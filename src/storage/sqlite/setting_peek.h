#pragma once

#include <QString>
#include <optional>
#include <string>

namespace kel::storage::sqlite {

// The stored value of one setting of the book file at `db_path`, read through a read-only
// connection of its own that is closed again at once: for a copy of the program that does not
// open the book itself (another copy has it). std::nullopt when the book, the row or the value
// is missing or cannot be read; never throws.
std::optional<QString> peek_setting(const std::string& db_path, const std::string& key) noexcept;

}  // namespace kel::storage::sqlite
