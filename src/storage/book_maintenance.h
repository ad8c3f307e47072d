#pragma once

#include <QString>
#include <functional>
#include <optional>

namespace kel {
class JobControl;
}

namespace kel::storage {

// Why a file cannot be put in the book's place.
enum class FileRefusal {
    None,
    NotFound,        // the chosen file does not exist
    InUse,           // another program has the book open
    NotADatabase,    // not a book file at all
    Damaged,         // a file that fails its integrity check (or is cut short)
    WrongShape,      // one of the order book's tables or columns is missing
    ForeignObjects,  // it carries triggers or views this program does not make
    Newer,           // an order book of a newer version of the program (the detail: its version)
    Failed,          // the copy itself failed (see the log)
};

// What a restore did.
struct RestoreResult {
    bool restored = false;
    FileRefusal refusal = FileRefusal::None;  // why not, when not restored
    QString detail;                           // the particulars of a refusal
    // The restored book's search index was damaged and is being made anew from its orders.
    bool search_index_made_anew = false;
};

// The parts of the book that the settings tab emptied in turn by `delete_all_data`.
enum class EmptiedPart { StatusHistory, OrderItems, Orders, Customers };

// Why a server book's data was not deleted: nothing is deleted while another desk (or any other
// program) is connected to the book, nor by a login that is not the owner of the book's tables.
enum class DeleteAllRefusal { None, OtherDesks, NotOwner };

// What deleting all data did with the room the data took in the book.
struct DeleteAllResult {
    DeleteAllRefusal refusal = DeleteAllRefusal::None;
    // With OtherDesks: how many other connections the server counted.
    long long other_desks = 0;
    // With NotOwner: the role that owns the book's tables, and the user's own.
    QString owner;
    QString user;
    // The book was made small again. False when the data is gone but its room could not be
    // given back (compacting needs room for a copy of the book: a full disk); `why` says why.
    bool space_given_back = false;
    QString why;
};

// Looking after the book as a whole: backups, restoring one, and deleting all business data.
// Backups lie in a folder beside the book.
class BookMaintenance {
  public:
    virtual ~BookMaintenance() = default;

    // Makes the backups folder ready when it is not yet; false with the reason in `why` when
    // it cannot be used (a file of that name). Window's thread.
    virtual bool prepare_backups(QString* why) = 0;
    // The folder that holds the backups (after a successful `prepare_backups`).
    virtual QString backup_folder() const = 0;
    // Copies the committed book to a new backup and keeps only the newest ones; the new file's
    // path, or nothing with the reason in `error`. Runs on any thread, with a connection of its
    // own; a cancel of `control` throws kel::JobCancelled and leaves no partial file.
    virtual std::optional<QString> back_up(kel::JobControl* control, QString* error) = 0;
    // Looks at a file without changing it: a whole order book of this program, or why not
    // (`detail` says more). Any thread; a cancel throws kel::JobCancelled.
    virtual FileRefusal check_file(const QString& path, QString* detail,
                                   kel::JobControl* control) = 0;
    // Closes the window's own connection to the book before a restore (the readers' sessions
    // are closed by the caller first); the next use opens the book under its name again.
    virtual void release() = 0;
    // Puts the file `path` in the book's place, after an emergency copy of the current book.
    // Runs on any thread after `release`; a cancel throws kel::JobCancelled, leaving the book as
    // it was.
    virtual RestoreResult restore(const QString& path, kel::JobControl* control) = 0;
    // The newest version of the order book this program reads (a newer one is refused).
    virtual int current_version() const = 0;
    // Deletes every customer, order, order line and status change in one transaction (new ids
    // start again at 1; settings stay), telling `emptied` of each part as it goes. A failure
    // rolls everything back and is passed on. Once the deletion is committed, the room the data
    // took is given back, so that the file of an empty book is small again; a failure of that
    // step is not passed on (the data is gone either way) but told in the result. It takes
    // a while on a large book: run it on a worker, through `open_for_worker`, with the other
    // connections of the program to the book closed or idle. A server book refuses (deleting
    // nothing, `refusal` says why) while other desks are connected or for a non-owner.
    virtual DeleteAllResult delete_all_data(const std::function<void(EmptiedPart)>& emptied) = 0;
};

}  // namespace kel::storage
