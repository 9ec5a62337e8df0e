// demo_character: writes the demo character (kep.bed and its REAL, SKIN,
// SKEL and MOTN files) into a folder.
//
//   demo_character [--stress N] [folder]
//
// --stress N makes the same figure with a finer mesh of about N triangles,
// for benchmarks. The folder (default ".") is created if it does not exist.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <sys/stat.h>

#include "write/demo_figure.h"
#include "tools/cli.h"
#include "tools/kit/option.h"
#include "tools/kit/whole.h"

// Parses the command line, makes the folder, builds the demo figure in memory, writes it out and
// prints its counts. --stress and the folder may come in either order, and --help or --version
// ends the run when the loop reaches it, before anything is written. A wrong argument, a folder
// that can't be made and a failed write all end with status 2.
static const char usage_text[] =
    "usage: demo_character [--stress N] [folder]\n"
    "  writes the demo character, kep.bed and its four files, into folder (by\n"
    "  default the current folder), creating the folder if it does not exist\n"
    "  --stress N  the same figure with a mesh of about N triangles (1 to 4000000)\n"
    "  --help      print this text and exit\n"
    "  --version   print the version and exit\n";

// With short_help false, -h ends as an unknown option.
static const CliTool tool = {"demo_character", usage_text, false};

int main(int argc, char **argv)
{
    cli_memory_guard();
    const char *dir = ".";
    int stress = 0;
    bool have_dir = false, options_done = false;
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (options_done || arg[0] != '-' || !arg[1]) {
            if (have_dir) cli_usage_error(tool, "unexpected argument %s", arg);
            dir = arg;
            have_dir = true;
        } else if (!strcmp(arg, "--")) {
            options_done = true;
        } else if (cli_info_option(tool, arg)) {
            return 0;
        } else if (!strcmp(arg, "--stress")) {
            if (i + 1 >= argc) cli_usage_error(tool, "--stress needs a triangle count");
            const char *value = argv[++i];
            long n;
            if (option_whole(value, 1, 4000000, &n) != OPTION_OK)
                cli_usage_error(tool, "--stress takes a triangle count from 1 to 4000000, not %s", value);
            stress = (int)n;
        } else {
            cli_usage_error(tool, "unknown option %s", arg);
        }
    }
    // The folder and any of its parents that are missing, as mkdir -p.
    std::string path = dir;
    for (size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        std::string part = path.substr(0, end);
        if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
            fprintf(stderr, "demo_character: cannot create %s: %s\n", part.c_str(), strerror(errno));
            exit(2);
        }
        if (end == std::string::npos) break;
    }

    static DemoCharacter dc;
    demo_build(&dc, stress);
    // The five files one set: written whole, or the old ones left.
    std::string names[DEMO_FILE_COUNT];
    Bytes bytes[DEMO_FILE_COUNT];
    demo_files(dc, names, bytes);
    WholeSet set;
    for (int i = 0; i < DEMO_FILE_COUNT; i++)
        if (!whole_set_add(&set, std::string(dir) + "/" + names[i], bytes[i].data(), bytes[i].size())) break;
    if (set.failed.error || !whole_set_publish(&set)) {
        whole_set_drop(&set);
        cli_fail(tool, set.failed.path.c_str(), "cannot write it: %s", whole_reason(set.failed.error).c_str());
    }
    printf("demo_character: %s/kep.bed: %zu vertices, %zu triangles, %zu quads, %zu lines, %zu textures, "
           "%zu motions\n",
           dir, dc.real.vertices.size(), dc.real.tris.size(), dc.real.quads.size(), dc.real.lines.size(),
           dc.real.textures.size(), dc.motions.size());
    if ((int)dc.real.vertices.size() > dc.drawn_vertices)
        printf("demo_character: faces name only the first %d vertices; the other %zu are deformed but not drawn\n",
               dc.drawn_vertices, dc.real.vertices.size() - dc.drawn_vertices);
    return 0;
}
