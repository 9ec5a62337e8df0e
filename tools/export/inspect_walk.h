// The inspector's walk: for an IFF file the chunk tree, then what the
// viewer's reader of its form type makes of it; for a character description
// its four files in loading order and the binding. A damaged file shows its
// tree up to the damage, then the reader's fatal report ends the walk (exit
// status 2, or the fatal-report hook's way out).
#pragma once

#include <stdio.h>

// expected: the form type the file's slot in a description asks for
// ("REAL", "SKEL", "SKIN", "MOTN"), so that a file of another type draws the
// viewer's own report; null reads the file by its own form type.
void inspect_iff(FILE *out, const char *path, const char *expected);
void inspect_bed(FILE *out, const char *path);
