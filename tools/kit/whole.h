// Writing whole or not at all. A file is written under a temporary name in
// its own folder (".NAME.part-XXXXXX", hidden, made with O_EXCL and the mode
// any new file gets), flushed to the disk and then renamed over its name in
// one step: a reader sees the old file or the new one, never half of either.
// A failure at any point removes the temporary and leaves a file already
// there as it was; the system's reason is kept (error, an errno value or one
// of the kit's own below) for the caller's message.
//
// A symbolic link at the name is followed: its target is replaced and the
// link stays. A device or FIFO at the name is written through (opened and
// written, as a shell's redirection would) and never replaced; a set refuses
// one. A name that is one of the files the process reads (whole_input_add;
// by device and inode, through links) is refused before anything is made.
//
// The steps apart (begin, write, finish, publish) let a caller write several
// files before any is renamed; a set does that for files (and folders) that
// belong together, and leaves either the old ones or the new ones, never a
// mix. SIGTERM, SIGINT and SIGHUP remove every temporary of the process
// (the kit's handler, installed where a signal has no handler of its own;
// a tool with its own calls whole_signal_undo), and wait for a set being
// published to be whole first.
#pragma once

#include <stddef.h>
#include <stdio.h>

#include <string>
#include <vector>

// The kit's own errors, beside errno values.
constexpr int WHOLE_NOT_REGULAR = -1; // "it is not a regular file" (a set's device or FIFO)
constexpr int WHOLE_IS_INPUT = -2;    // "it is one of the files read"
constexpr int WHOLE_NO_READER = -3;   // "it is a FIFO nobody reads"

struct WholeFile {
    std::string path;       // the name the file gets
    std::string target;     // what is replaced: path, or the file its links lead to
    std::string temporary;  // while pending: the temporary's path; else empty
    int fd = -1;            // open while being written
    FILE *stream = nullptr; // whole_stream's, over fd
    int error = 0;          // errno (or WHOLE_...) of the step that failed
    bool sync = true;       // synced to the disk before it is renamed (kept by whole_begin)
    bool through = false;   // a device or FIFO written in place: nothing to rename
    bool folder = false;    // a set's folder, made by the caller at temporary
    int slot = -1;          // the temporary's place among those a signal removes
};

// Creates the temporary beside path's target, open for writing (or opens a
// device or FIFO there). False (error set) when it cannot be made; nothing
// is then left behind.
bool whole_begin(WholeFile *file, const std::string &path);
// A stdio stream over the temporary, owned by file (closed by finish or
// drop); null (error set) when none can be had.
FILE *whole_stream(WholeFile *file);
// Appends the bytes; false (error set) when they cannot all be written.
bool whole_write(WholeFile *file, const void *data, size_t size);
// Flushes and closes the temporary, synced to the disk: it is then whole.
// On failure the temporary is removed.
bool whole_finish(WholeFile *file);
// Renames the finished temporary over the target. On failure the temporary
// is removed and a file at path is left as it was.
bool whole_publish(WholeFile *file);
// Abandons the file: closed if open, its temporary removed.
void whole_drop(WholeFile *file);
// begin, write, finish and publish of one file in memory.
bool whole_write_file(const std::string &path, const void *data, size_t size, int *error);
// The same, synced to the disk only when sync is true (a fuzz entry's
// writes need not be).
bool whole_write_file_sync(const std::string &path, const void *data, size_t size, bool sync, int *error);
// The system's text for a failure's error (the kit's own for WHOLE_...).
std::string whole_reason(int error);

// Records a file the process reads, so that no write replaces it; a name
// that is no file is ignored.
void whole_input_add(const std::string &path);
// Whether path (through links) is one of the files recorded.
bool whole_is_input(const std::string &path);
// Whether the two names are one file (device and inode, through links).
bool whole_same_file(const std::string &a, const std::string &b);

// Files and folders that are published together, in the order added.
struct WholeSet {
    std::vector<WholeFile> files;
    WholeFile failed; // after a step that failed: the file at fault (its path and error)
    bool sync = true; // the files synced before they are renamed
};

// Writes the bytes to a finished temporary for path; false when that cannot
// be done, with failed the file at fault (the set keeps its other files).
bool whole_set_add(WholeSet *set, const std::string &path, const void *data, size_t size);
// Adds the folder the caller made, whole, at temporary (in path's folder),
// to be put in place of the folder path when the set is published.
void whole_set_add_folder(WholeSet *set, const std::string &temporary, const std::string &path);
// Puts every file and folder in place, in order; the files replaced are
// kept aside until all are there. Should a step fail, the ones already in
// place are put back as they were (the old ones, or none), the rest's
// temporaries removed (a folder's too): the old set stays whole; failed is
// the file at fault. Signals wait until one or the other is whole. The set
// is empty afterwards.
bool whole_set_publish(WholeSet *set);
// Drops every file of the set (a folder's temporary removed).
void whole_set_drop(WholeSet *set);

// Puts the finished folder temporary in place of the folder path: exchanged
// with the old one in one step (or renamed when there is none), then the old
// one, now under the temporary name, removed. False (errno set) when it
// cannot be put there; both are then as they were.
bool whole_folder_publish(const std::string &temporary, const std::string &path);
// Removes the folder path: renamed to temporary first, so that a process
// ended while it is removed leaves no folder half there under its name.
void whole_folder_remove(const std::string &path, const std::string &temporary);

// Removes every pending temporary of this process; safe in a signal
// handler (a tool's own handler for SIGTERM, SIGINT or SIGHUP calls it).
// Waits for a set being published by another thread to be whole.
void whole_signal_undo(void);
