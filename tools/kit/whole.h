// Writing whole or not at all. A file is written under a temporary name in
// its own folder (".NAME.part-XXXXXX", hidden, made with O_EXCL and the mode
// any new file gets), flushed to the disk and then renamed over its name in
// one step: a reader sees the old file or the new one, never half of either.
// A failure at any point removes the temporary and leaves a file already
// there as it was; the system's reason is kept (error, an errno value) for
// the caller's message.
//
// The steps apart (begin, write, finish, publish) let a caller write several
// files before any is renamed; a set does that for files that belong together.
// A folder is made under a temporary name the caller chooses and put in place
// of the old one by an exchange.
#pragma once

#include <stddef.h>
#include <stdio.h>

#include <string>
#include <vector>

struct WholeFile {
    std::string path;      // the name the file gets
    std::string temporary; // while pending: the temporary's path; else empty
    int fd = -1;           // open while being written
    FILE *stream = nullptr; // whole_stream's, over fd
    int error = 0;         // errno of the step that failed
};

// Creates the temporary beside path, open for writing. False (error set)
// when it cannot be made; nothing is then left behind.
bool whole_begin(WholeFile *file, const std::string &path);
// A stdio stream over the temporary, owned by file (closed by finish or
// drop); null (error set) when none can be had.
FILE *whole_stream(WholeFile *file);
// Appends the bytes; false (error set) when they cannot all be written.
bool whole_write(WholeFile *file, const void *data, size_t size);
// Flushes and closes the temporary, synced to the disk: it is then whole.
// On failure the temporary is removed.
bool whole_finish(WholeFile *file);
// Renames the finished temporary over path. On failure the temporary is
// removed and a file at path is left as it was.
bool whole_publish(WholeFile *file);
// Abandons the file: closed if open, its temporary removed.
void whole_drop(WholeFile *file);
// begin, write, finish and publish of one file in memory.
bool whole_write_file(const std::string &path, const void *data, size_t size, int *error);
// The system's text for a failure's error.
std::string whole_reason(int error);

// Files that are published together, in the order added.
struct WholeSet {
    std::vector<WholeFile> files;
    WholeFile failed; // after a step that failed: the file at fault (its path and error)
};

// Writes the bytes to a finished temporary for path; false when that cannot
// be done, with failed the file at fault (the set keeps its other files).
bool whole_set_add(WholeSet *set, const std::string &path, const void *data, size_t size);
// Renames every file over its path, in order. Should a rename fail, the
// files published before it are removed too and the rest's temporaries
// dropped, so that the set is not left half there; failed is the file at
// fault. The set's files are empty afterwards.
bool whole_set_publish(WholeSet *set);
// Drops every file of the set.
void whole_set_drop(WholeSet *set);

// Puts the finished folder temporary in place of the folder path: exchanged
// with the old one in one step (or renamed when there is none), then the old
// one, now under the temporary name, removed. False (errno set) when it
// cannot be put there; both are then as they were.
bool whole_folder_publish(const std::string &temporary, const std::string &path);
// Removes the folder path: renamed to temporary first, so that a process
// ended while it is removed leaves no folder half there under its name.
void whole_folder_remove(const std::string &path, const std::string &temporary);
