// The lock on OUT: one run writes into a gallery at a time. A whole run
// (and --index) holds it alone; the shards of one run (--shard K/N, one N)
// hold it together, each its own part K, so that they can run at once on a
// shared folder. A run that finds it held waits for it, saying so in one
// line.
//
// It is a POSIX record lock (an open file description's, which the worker
// processes share: the lock is held until the run and every worker it
// started have ended) on OUT/.talvo_gallery.lock, a file that stays:
//   byte 0          the door: held while a shard looks at the others' locks
//   byte 1          the run: a whole run's alone, every shard's together
//   byte 2 + K      shard K's alone
//   byte 2^32 + N   every shard's of N together: a shard of another N waits
// The file itself stays empty.
#pragma once

#include <atomic>
#include <string>

// The lock file's name in OUT.
constexpr const char GALLERY_LOCK_NAME[] = ".talvo_gallery.lock";

// Takes the lock for shard k of n (n 0: a whole run), waiting while another
// run holds it (the line "waiting" once on standard error) or until *stop is
// set. The open lock file's descriptor, which the workers inherit; -1 when
// stopped, or -2 with the reason in error when OUT cannot be locked.
int gallery_lock(const std::string &out, int k, int n, const std::atomic<bool> *stop, std::string *error);
