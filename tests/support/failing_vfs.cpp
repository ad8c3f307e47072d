/*
 * Stands between SQLite and the system's file access, so that a chosen write, sync or truncation
 * returns an I/O error and never reaches the system. install registers a copy of the system's
 * sqlite3_vfs with xOpen replaced; x_open gives each opened file the layer's method table, whose
 * functions forward to the system's file. x_write, x_truncate and x_sync ask fails_now first,
 * which counts in atomics shared by the whole process. arm resets these counters and picks the
 * failure. install has to run before the connections under test are opened, since files opened
 * earlier bypass the layer.
 */
#include "support/failing_vfs.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>

namespace failing_vfs {
namespace {

// Null until install has run, which is also how install knows it was called before.
sqlite3_vfs* g_system = nullptr;
sqlite3_vfs g_layer{};
std::atomic<int> g_count{0};
std::atomic<int> g_fail_at{0};
std::atomic<bool> g_from_then_on{false};
std::atomic<int> g_failures{0};

// Each open file: the layer's own record, followed by the system file's.
struct File {
    // Must stay the first member: SQLite only knows the sqlite3_file at the start of the record,
    // and sys casts that pointer back to File.
    sqlite3_file base;
    sqlite3_file* system;
};

sqlite3_file* sys(sqlite3_file* file) {
    return reinterpret_cast<File*>(file)->system;
}

// Counts one operation that puts data on disk and tells whether it is to fail.
bool fails_now() {
    // The increment yields a number of its own to each operation, even with several threads
    // writing. With k = 3, operations 1 and 2 pass and 3 fails; 4 passes again unless
    // g_from_then_on is set. Failed operations are counted too.
    const int n = ++g_count;
    const int k = g_fail_at.load();
    if (k > 0 && (n == k || (g_from_then_on.load() && n > k))) {
        ++g_failures;
        return true;
    }
    return false;
}

int x_close(sqlite3_file* f) {
    return sys(f)->pMethods->xClose(sys(f));
}
int x_read(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
    return sys(f)->pMethods->xRead(sys(f), buffer, amount, offset);
}
int x_write(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset) {
    if (fails_now()) {
        return SQLITE_IOERR_WRITE;
    }
    return sys(f)->pMethods->xWrite(sys(f), buffer, amount, offset);
}
int x_truncate(sqlite3_file* f, sqlite3_int64 size) {
    if (fails_now()) {
        return SQLITE_IOERR_TRUNCATE;
    }
    return sys(f)->pMethods->xTruncate(sys(f), size);
}
int x_sync(sqlite3_file* f, int flags) {
    if (fails_now()) {
        return SQLITE_IOERR_FSYNC;
    }
    return sys(f)->pMethods->xSync(sys(f), flags);
}
int x_file_size(sqlite3_file* f, sqlite3_int64* size) {
    return sys(f)->pMethods->xFileSize(sys(f), size);
}
int x_lock(sqlite3_file* f, int level) {
    return sys(f)->pMethods->xLock(sys(f), level);
}
int x_unlock(sqlite3_file* f, int level) {
    return sys(f)->pMethods->xUnlock(sys(f), level);
}
int x_check_reserved_lock(sqlite3_file* f, int* out) {
    return sys(f)->pMethods->xCheckReservedLock(sys(f), out);
}
int x_file_control(sqlite3_file* f, int op, void* arg) {
    return sys(f)->pMethods->xFileControl(sys(f), op, arg);
}
int x_sector_size(sqlite3_file* f) {
    return sys(f)->pMethods->xSectorSize(sys(f));
}
int x_device_characteristics(sqlite3_file* f) {
    return sys(f)->pMethods->xDeviceCharacteristics(sys(f));
}
// Shared memory calls are forwarded without fails_now, so changes to the write-ahead log's index
// do not use up an operation number.
int x_shm_map(sqlite3_file* f, int page, int size, int extend, void volatile** out) {
    return sys(f)->pMethods->xShmMap(sys(f), page, size, extend, out);
}
int x_shm_lock(sqlite3_file* f, int offset, int n, int flags) {
    return sys(f)->pMethods->xShmLock(sys(f), offset, n, flags);
}
void x_shm_barrier(sqlite3_file* f) {
    sys(f)->pMethods->xShmBarrier(sys(f));
}
int x_shm_unmap(sqlite3_file* f, int delete_flag) {
    return sys(f)->pMethods->xShmUnmap(sys(f), delete_flag);
}
int x_fetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
    return sys(f)->pMethods->xFetch(sys(f), offset, amount, out);
}
int x_unfetch(sqlite3_file* f, sqlite3_int64 offset, void* page) {
    return sys(f)->pMethods->xUnfetch(sys(f), offset, page);
}

// The methods of a file, at the version of the system file's methods (shared memory from 2,
// memory mapping from 3).
const sqlite3_io_methods* methods(int version) {
    // SQLite reads iVersion to decide which of the later methods it may call, so the null entries
    // are not reached as long as the version claims no more than the system file offers.
    static const sqlite3_io_methods all[3] = {
        {1, x_close, x_read, x_write, x_truncate, x_sync, x_file_size, x_lock, x_unlock,
         x_check_reserved_lock, x_file_control, x_sector_size, x_device_characteristics, nullptr,
         nullptr, nullptr, nullptr, nullptr, nullptr},
        {2, x_close, x_read, x_write, x_truncate, x_sync, x_file_size, x_lock, x_unlock,
         x_check_reserved_lock, x_file_control, x_sector_size, x_device_characteristics, x_shm_map,
         x_shm_lock, x_shm_barrier, x_shm_unmap, nullptr, nullptr},
        {3, x_close, x_read, x_write, x_truncate, x_sync, x_file_size, x_lock, x_unlock,
         x_check_reserved_lock, x_file_control, x_sector_size, x_device_characteristics, x_shm_map,
         x_shm_lock, x_shm_barrier, x_shm_unmap, x_fetch, x_unfetch},
    };
    // Versions outside 1 to 3 are clamped before becoming an index: 2 picks all[1], and a future 4
    // picks all[2].
    return &all[std::min(std::max(version, 1), 3) - 1];
}

int x_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
    auto* layer = reinterpret_cast<File*>(file);
    // The system's record starts right behind the layer's, in the extra room that install asks for
    // through szOsFile.
    layer->system = reinterpret_cast<sqlite3_file*>(layer + 1);
    // Cleared first, so that a non-null value afterwards was set by the system's xOpen. SQLite
    // calls xClose whenever pMethods is set, even after a failed open, so the layer has to report
    // null exactly when the system did.
    layer->system->pMethods = nullptr;
    const int rc = g_system->xOpen(g_system, name, layer->system, flags, out_flags);
    file->pMethods =
        layer->system->pMethods != nullptr ? methods(layer->system->pMethods->iVersion) : nullptr;
    return rc;
}

}  // namespace

void install() {
    if (g_system != nullptr) {
        return;
    }
    g_system = sqlite3_vfs_find(nullptr);
    if (g_system == nullptr) {
        throw std::runtime_error("no SQLite file system to build on");
    }
    // Everything but opening is the system's own; its name is the layer's.
    g_layer = *g_system;
    g_layer.zName = "kel-failing";
    g_layer.pNext = nullptr;
    // SQLite allocates this many bytes per file: one File plus whatever the system's own record
    // needs. With less, the system's xOpen would write past the end.
    g_layer.szOsFile = static_cast<int>(sizeof(File)) + g_system->szOsFile;
    g_layer.xOpen = x_open;
    if (sqlite3_vfs_register(&g_layer, 1) != SQLITE_OK) {
        throw std::runtime_error("cannot register the failing file system");
    }
}

void arm(int k, bool from_then_on) {
    // Failing is switched off before the counters are reset and k is stored last, so an operation
    // on another thread meanwhile is not failed against half-set values.
    g_fail_at = 0;
    g_count = 0;
    g_failures = 0;
    g_from_then_on = from_then_on;
    g_fail_at = k;
}

void disarm() {
    g_fail_at = 0;
}

int operations() {
    return g_count.load();
}

int failures() {
    return g_failures.load();
}

}  // namespace failing_vfs
