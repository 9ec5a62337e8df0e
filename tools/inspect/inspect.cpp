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
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>
#include <vector>

#include "lib/file.h"
#include "tools/cli.h"
#include "tools/inspect/inspect_walk.h"

static const char usage_text[] =
    "usage: talvo_inspect file...\n"
    "  prints the chunk tree of each shape, skeleton, skin or motion file and what\n"
    "  the viewer's reader makes of it; a character description (.bed) shows its\n"
    "  four files in loading order and the skin's binding to the shape\n"
    "  --help     print this text and exit\n"
    "  --version  print the version and exit\n";

static const CliTool tool = {"talvo_inspect", usage_text, true};

// ---- the command line

static bool has_suffix(const char *path, const char *suffix)
{
    size_t n = strlen(path), k = strlen(suffix);
    return n >= k && strcasecmp(path + n - k, suffix) == 0;
}

// False for a regular file of 4 bytes or more that is not IFF at all: it
// neither begins with FORM nor holds one of the four form types at byte 8
// (a FORM header damaged in its first bytes). Such a file of another kind is
// told in one line; a file that cannot be read, a shorter one or a damaged
// IFF file is the reader's to report.
static bool iff_head(const char *path)
{
    int error = 0;
    FILE *file = file_open_regular(path, &error);
    if (!file) return true;
    char head[12];
    const size_t n = fread(head, 1, sizeof head, file);
    fclose(file);
    if (n < 4 || !memcmp(head, "FORM", 4)) return true;
    for (const char *type : {"REAL", "SKEL", "SKIN", "MOTN"})
        if (n == sizeof head && !memcmp(head + 8, type, 4)) return true;
    return false;
}

int main(int argc, char **argv)
{
    // Every option is taken before any file is read, so --help or a wrong
    // option never leaves half a report; after "--" every argument is a file.
    std::vector<const char *> paths;
    bool options_done = false;
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (options_done || arg[0] != '-' || !arg[1]) {
            paths.push_back(arg);
        } else if (!strcmp(arg, "--")) {
            options_done = true;
        } else if (cli_info_option(tool, arg)) {
            return 0;
        } else {
            cli_usage_error(tool, "unknown option %s", arg);
        }
    }
    if (paths.empty()) cli_usage_error(tool, "no file to inspect");
    for (size_t i = 0; i < paths.size(); i++) {
        if (i > 0) printf("\n");
        if (has_suffix(paths[i], ".bed")) inspect_bed(stdout, paths[i]);
        else if (!iff_head(paths[i])) cli_fail(tool, paths[i], "not an IFF file: it does not begin with FORM");
        else inspect_iff(stdout, paths[i], nullptr);
        if (fflush(stdout) != 0 || ferror(stdout)) cli_fail(tool, "standard output", "can't write: %s", strerror(errno));
    }
    return 0;
}
