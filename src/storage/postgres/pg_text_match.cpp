#include "storage/postgres/pg_text_match.h"

namespace kel::storage::postgres {

std::string ascii_folded(const std::string& expression) {
    return "translate(" + expression +
           ", 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz')";
}

std::string ascii_folded_like(const std::string& column, const std::string& parameter) {
    // ESCAPE '' makes a backslash an ordinary character, as it is in the file book's LIKE.
    return ascii_folded(column) + " LIKE " + ascii_folded(parameter) + " ESCAPE ''";
}

}  // namespace kel::storage::postgres
