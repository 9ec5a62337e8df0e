// Character description (.bed): the four data-file paths of one character.
//
// Text lines; a semicolon starts a comment; lines of 5 characters or fewer
// are skipped; "REAL = path", "SKIN = path", "SKEL = path", "MOTN = path"
// from the first column (blanks around '=' optional); the last one wins.
// Each path is taken relative to the description file's directory.
#pragma once

struct Bed {
    char *skel;
    char *motn;
    char *skin;
    char *real;
};

// Reads the description at path; fatal (module bed) if it cannot be opened
// or lacks an entry (checked in the order SKIN, REAL, SKEL, MOTN).
Bed *bed_init(const char *path);
void bed_free(Bed *bed);
