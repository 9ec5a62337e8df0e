// The gallery's worker processes. Each is this program started again with
// GALLERY_WORKER_ARG; it opens its OpenGL contexts once and makes the
// characters its thread in the gallery sends it, one at a time, each whole
// (load, export, pictures, page) from one load, drawing on its one thread.
// Several processes draw at once without sharing a context or any of the
// driver's state, and one that crashes or is killed on a hostile character
// takes only that character with it.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <string>

#include "tools/gallery/pages/character_job.h"

// The argument that makes talvo_gallery a worker: requests on standard
// input, replies on standard output (tools/gallery/wire.h).
constexpr const char GALLERY_WORKER_ARG[] = "--worker-process";

// The file descriptor in a worker of the run's lock on OUT (tools/gallery/lock.h):
// the worker holds it open, so that the lock outlives the gallery while a
// worker is still at work.
constexpr int WORKER_LOCK_FD = 3;

struct WorkerProcess {
    pid_t pid = -1;    // -1: not running
    int requests = -1; // its standard input
    int replies = -1;  // its standard output
    int errors = -1;   // an anonymous file holding its standard error
    int made = 0;      // characters it has made
};

// Characters a worker makes before it is replaced by a new one. Mesa's
// software renderer keeps some of the memory of every display list
// compiled (about 1.5 MiB a demo character: its lists are compiled again
// on every step of every picture), and gives it back at no context's end,
// only the process's: so a worker's memory is bounded by this many
// characters, not by the size of the library. A new worker costs its
// start-up (some 40 ms), a small part of this many characters' work.
constexpr int WORKER_CHARACTERS = 8;

// Starts a worker (this program's /proc/self/exe) in a process group of
// its own, so that a Ctrl-C on the terminal reaches the gallery alone,
// which ends its workers; lock (-1: none) is the run's lock on OUT, which
// the worker holds too. False with the reason in error.
bool worker_start(WorkerProcess *worker, int lock, std::string *error);
// Makes the character in the worker; after WORKER_CHARACTERS of them the
// worker is ended (pid -1), to be started again. When the worker dies meanwhile, the
// character is failed with a report saying how it ended (and what it wrote
// on standard error), or interrupted when *stop was set; its half-made
// folder is removed and the worker is left stopped (pid -1), to be started
// again for the next character. When *stop becomes set the worker is ended.
void worker_character(WorkerProcess *worker, const CharacterJob *job, const std::atomic<bool> *stop,
                      CharacterOutcome *outcome);
// Closes its input, which ends it, and waits for it.
void worker_end(WorkerProcess *worker);

// The worker's side: serves requests until its input ends; the exit status.
// parent is the gallery's process: should it end first (killed outright),
// the worker gets SIGTERM, stops at the next step of its character, removes
// its temporary folder and ends.
int worker_serve(pid_t parent);
