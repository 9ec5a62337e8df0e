// Running one of the built commands as a child process, its output kept.
#pragma once

#include <atomic>
#include <string>
#include <vector>

struct SpawnResult {
    int status;      // the exit status; 128 + the signal when a signal ended it
    std::string out; // what it wrote on standard output
    std::string err; // and on standard error
};

// Runs argv (argv[0] a path) with its output in the files scratch.stdout
// and scratch.stderr (removed afterwards), waiting for it; when *stop becomes true the child is
// ended. False when it could not be started (err then says why).
bool spawn_run(const std::vector<std::string> &argv, const std::string &scratch, const std::atomic<bool> *stop,
               SpawnResult *result);
