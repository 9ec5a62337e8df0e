// Opening a named file for reading, the one way every program does it.
//
// A FIFO without a writer blocks a plain fopen for ever, and a device or a
// directory opens but has no contents to load (/dev/zero never ends). So a
// path is opened without blocking, and kept only when it names a regular
// file.
#pragma once

#include <stdio.h>

// The error of a path that opens but is no regular file; every other error
// is the errno value of the failed open.
constexpr int FILE_NOT_REGULAR = -1;

// Opens path for reading ("rb") if it is a regular file; otherwise null with
// *error set to the open's errno or FILE_NOT_REGULAR. Never blocks.
FILE *file_open_regular(const char *path, int *error);
// The text of such an error for a user: "not a regular file" or the
// system's own text ("No such file or directory").
const char *file_error_text(int error);
