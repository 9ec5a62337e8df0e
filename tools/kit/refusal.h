// A tool's own refusal, for its user: what file is at fault and what is
// wrong with it, printed as the one line "NAME: FILE: what is wrong".
#pragma once

#include <stdio.h>

#include <string>

struct Refusal {
    std::string file; // empty when no file is at fault
    std::string text; // what is wrong, without the name or the file
};

// Writes "NAME: FILE: text" and a newline on out ("NAME: text" without a
// file). Control characters in the file and the text are escaped (\n, \t,
// \r, \xHH): the report stays one line whatever the name holds.
void refusal_print(FILE *out, const char *name, const Refusal &refusal);
// The same line without the tool's name and the newline: "FILE: text".
std::string refusal_line(const Refusal &refusal);
