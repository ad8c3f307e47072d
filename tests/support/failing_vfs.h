#pragma once

// A disk that fails on demand, for tests of write errors: an SQLite file system layer over
// the system's own that every connection of the process uses once installed. It counts the
// operations that put data on disk (writes, syncs and truncations of every database, journal
// and write-ahead log file) and fails the chosen one with an I/O error, as a failing disk
// (EIO) would.
namespace failing_vfs {

// Makes the layer the default for connections opened from now on. Safe to call again.
void install();

// Counting starts again from zero. From now on operation number `k` fails (k = 1 is the
// next one); with `from_then_on` every later one fails too, as on a disk that has gone
// bad. k = 0 fails nothing.
void arm(int k, bool from_then_on = false);

// Nothing fails any more; the count is kept.
void disarm();

// The operations counted since the last `arm`.
int operations();

// How many operations were failed since the last `arm`.
int failures();

}  // namespace failing_vfs
