#pragma once

#include <string>

// How the server book matches a search against a text column, in one place for every search
// statement it runs: as the file book's LIKE does, `%` and `_` are wildcards, there is no escape
// character, and only the ASCII letters A-Z are folded to lower case (an "Ä" does not match an
// "ä" on either book).
namespace kel::storage::postgres {

// The ASCII-folded form of `expression` ("lower case" for A-Z alone), as written in the trigram
// indexes of the schema so that a search uses them.
std::string ascii_folded(const std::string& expression);

// The condition "`column` LIKE `parameter`" of a search: `parameter` is a placeholder ("$1")
// whose value is the pattern as the user typed it with its wildcards.
std::string ascii_folded_like(const std::string& column, const std::string& parameter);

}  // namespace kel::storage::postgres
