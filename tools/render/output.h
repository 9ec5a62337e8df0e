// The output file, in one of two ways:
// - output_begin: written under a temporary name in its own folder and
//   renamed over the path only when complete, so a failed or interrupted
//   render leaves no partial picture behind (and the old one, if any, stays);
// - output_begin_in_place: the path itself opened and truncated, for callers
//   that have made the file and read it back through a stream they hold open
//   (a thumbnail daemon), which a rename would leave on the old, empty file.
//   On failure a file it created is removed, a file that was there is left
//   empty (never a partial picture).
// Either way an exit or a SIGTERM, SIGINT or SIGHUP before output_commit
// leaves no partial picture.
#pragma once

#include <stdio.h>

// Creates the temporary file beside path; on failure prints one line naming
// path and exits with status 2.
FILE *output_begin(const char *path);
// Opens path for writing, truncated, creating it when missing; on failure one
// line naming path, exit 2.
FILE *output_begin_in_place(const char *path);
// Closes the file (and renames it to path); on failure one line, exit 2.
void output_commit(void);
// One line "talvo_render: PATH: can't write: reason", the partial file
// removed or emptied as above, exit status 2.
[[noreturn]] void output_fail(const char *reason);
