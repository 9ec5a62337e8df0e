// The refusal record and its line.
#include "tools/kit/refusal.h"

void refusal_print(FILE *out, const char *name, const Refusal &refusal)
{
    fprintf(out, "%s: %s\n", name, refusal_line(refusal).c_str());
}

std::string refusal_line(const Refusal &refusal)
{
    return refusal.file.empty() ? refusal.text : refusal.file + ": " + refusal.text;
}
