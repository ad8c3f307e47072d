// The tolerant readers of stored amounts and dates, on any text a book may hold in an amount
// or date column: a refusal is std::runtime_error, and an accepted amount shows as text.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <memory>
#include <stdexcept>

#include "fuzz_support.h"
#include "platform/text_format.h"
#include "storage/sqlite/row_reader.h"

namespace {
std::unique_ptr<SQLite::Database> g_db;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kel::fuzz::quiet();
    g_db = std::make_unique<SQLite::Database>(":memory:", SQLite::OPEN_READWRITE);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = kel::fuzz::bytes(data, size);
    SQLite::Statement row(*g_db, "SELECT ? AS total, ? AS created_date, ? AS changed_at");
    const std::string text(input);
    for (int i = 1; i <= 3; ++i) {
        row.bind(i, text);
    }
    if (!row.executeStep()) {
        kel::fuzz::fail("the row did not come back", input);
    }
    try {
        const double amount = kel::row::tolerant_double(row, "total", 0.0);
        const double cents = kel::round2(amount);
        if (kel::format_amount(cents).isEmpty() || kel::format_percent(amount).isEmpty()) {
            kel::fuzz::fail("an amount showed as no text", input);
        }
    } catch (const std::runtime_error&) {
    }
    try {
        (void)kel::row::date(row, "created_date");
    } catch (const std::runtime_error&) {
    }
    try {
        (void)kel::row::date_time(row, "changed_at");
    } catch (const std::runtime_error&) {
    }
    return 0;
}
