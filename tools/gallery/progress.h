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
    double start;           // seconds, monotonic
    std::string current;    // the character last started
    std::mutex lock;        // the workers report from their threads
};

// Starts the report of total characters; out is standard output.
void progress_begin(Progress *progress, int total, bool quiet);
void progress_started(Progress *progress, const std::string &name);
// One character finished: failure_line (without newline) when it failed.
void progress_finished(Progress *progress, const std::string &name, const std::string *failure_line);
// Ends the bar's line.
void progress_end(Progress *progress);
