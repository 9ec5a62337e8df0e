// The output file: written under a temporary name in its own folder and
// renamed over the path only when complete, so a failed or interrupted
// render leaves no partial picture behind (and the old one, if any, stays).
#pragma once

#include <stdio.h>

// Creates the temporary file beside path; on failure prints one line naming
// path and exits with status 2. Any exit before output_commit removes it.
FILE *output_begin(const char *path);
// Closes the file and renames it to path; on failure one line, exit 2.
void output_commit(void);
// One line "talvo_render: PATH: can't write: reason", the temporary file
// removed, exit status 2.
[[noreturn]] void output_fail(const char *reason);
