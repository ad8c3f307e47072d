#pragma once

#include <SQLiteCpp/Database.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kel {
class JobControl;
}

// The versions of the book's schema. The book records its version in `PRAGMA user_version`;
// an ordered list of steps leads from each version to the next, step n making version n out of
// version n - 1. A new book is made by the same steps from an empty file, so the steps are the
// one description of the schema: the shape a file of some version must have is read from them.
//
// Version 0 is a book made before versions were recorded: the tables of the first release,
// perhaps without the columns added to them later. Step 1 makes it version 1.
namespace kel::migrations {

// One step: `apply` changes a book of the previous version into this one, inside the caller's
// transaction; any exception it throws undoes the whole upgrade.
struct Step {
    std::string what;  // what the step does, for the log
    std::function<void(SQLite::Database&)> apply;
};

// The version of the books this program makes and reads: the number of steps.
int current_version();

// The version recorded in the book open on `db`.
int version_of(SQLite::Database& db);

// Thrown for a book of a version this program does not know: made by a newer program.
class NewerBook : public std::runtime_error {
  public:
    explicit NewerBook(int version);
    int version;
};

// Brings the book on `db` to the current version: the steps after its version and the new
// version number, all or nothing. Outside a transaction it takes the write lock (BEGIN
// IMMEDIATE) and commits; inside the caller's transaction it runs under a savepoint and leaves
// the commit to the caller. A failing step is rolled back and thrown; a book of a newer version
// throws NewerBook and is not written. A book already at the current version is only read.
// Returns the version the book had. A cancel of `control` interrupts the steps, rolls them back
// and throws kel::JobCancelled.
int upgrade(SQLite::Database& db, kel::JobControl* control = nullptr);

// The same on a connection of its own to the book file at `path` (for a worker thread).
int upgrade_file(const std::string& path, kel::JobControl* control = nullptr);

// Tables, each with its columns in order.
using Shape = std::vector<std::pair<std::string, std::vector<std::string>>>;

// The tables and columns a book of `version` (0 to current_version()) has at least: what the
// steps 1 to `version` make of an empty database, read back from it (once per version). A
// version-0 book is version 1 less the columns that step 1 adds to the first release's
// tables.
Shape shape(int version);

// Tests only: a step after the program's own, as a later version would add it, until
// drop_steps_for_tests.
void append_step_for_tests(Step step);
void drop_steps_for_tests();

}  // namespace kel::migrations
