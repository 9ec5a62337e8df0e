// The run's progress: on a terminal a bar (done/total, the character at
// hand, the time left) redrawn in place, else a plain line per finished
// character; nothing when quiet. Failures are one line on standard error
// in every case.
#pragma once

#include <stdio.h>

#include <mutex>
#include <string>

struct Progress {
    int total, done;
    bool terminal, quiet;
    double start;           // seconds, monotonic: when the run started
    double making;          // when the first character was started
    std::string current;    // the character last started
    std::mutex lock;        // the workers report from their threads
};

// Seconds on a monotonic clock.
double progress_now();
// Starts the report of total characters on standard output, for a run
// that started at start (progress_now's).
void progress_begin(Progress *progress, int total, bool quiet, double start);
void progress_started(Progress *progress, const std::string &name);
// One character finished: failure_line (without newline) when it failed.
void progress_finished(Progress *progress, const std::string &name, const std::string *failure_line);
// Ends the report with the run's closing line (the bar's line gives way
// to it); nothing when quiet.
void progress_end(Progress *progress, const std::string &closing);
// Seconds since the run started, as the closing line shows them ("1:05").
std::string progress_elapsed(const Progress *progress);
