// talvo_inspect: shows what is inside a character's files.
//
//   talvo_inspect file...
//
// For each IFF file (shape, skeleton, skin, motions) it prints the chunk
// tree, then reads the file with the viewer's own reader and prints what the
// reader made of it. A character description (.bed) shows its four paths
// and then each file in the viewer's loading order, and last the binding of
// the skin to the shape. A damaged file shows its tree up to the damage, and
// the reader's fatal report then ends the process with status 2, as in the
// viewer.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>
#include <vector>

#include "tools/export/inspect_walk.h"

static const char usage_text[] =
    "usage: talvo_inspect file...\n"
    "  prints the chunk tree of each shape, skeleton, skin or motion file and what\n"
    "  the viewer's reader makes of it; a character description (.bed) shows its\n"
    "  four files in loading order and the skin's binding to the shape\n";

// ---- the command line

static bool has_suffix(const char *path, const char *suffix)
{
    size_t n = strlen(path), k = strlen(suffix);
    return n >= k && strcasecmp(path + n - k, suffix) == 0;
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        fputs(usage_text, stderr);
        return 2;
    }
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "-h") || !strcmp(argv[i], "--help")) {
            fputs(usage_text, stdout);
            return 0;
        }
    }
    for (int i = 1; i < argc; i++) {
        if (i > 1) printf("\n");
        if (has_suffix(argv[i], ".bed")) inspect_bed(stdout, argv[i]);
        else inspect_iff(stdout, argv[i], nullptr);
        fflush(stdout);
    }
    return 0;
}
