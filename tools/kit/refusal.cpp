// The refusal record and its line.
#include "tools/kit/refusal.h"

#include <stdio.h>

// The text with its control characters escaped (a newline as \n, a tab as
// \t, any other as \xHH), so that a name holding one keeps the report on
// one line.
static std::string escaped(const std::string &text)
{
    std::string out;
    for (unsigned char ch : text) {
        if (ch >= 0x20 && ch != 0x7f) {
            out += (char)ch;
        } else if (ch == '\n') {
            out += "\\n";
        } else if (ch == '\t') {
            out += "\\t";
        } else if (ch == '\r') {
            out += "\\r";
        } else {
            char hex[5];
            snprintf(hex, sizeof hex, "\\x%02x", ch);
            out += hex;
        }
    }
    return out;
}

void refusal_print(FILE *out, const char *name, const Refusal &refusal)
{
    fprintf(out, "%s: %s\n", name, refusal_line(refusal).c_str());
}

std::string refusal_line(const Refusal &refusal)
{
    return refusal.file.empty() ? escaped(refusal.text) : escaped(refusal.file) + ": " + escaped(refusal.text);
}
