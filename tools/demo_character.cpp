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
#include <sys/stat.h>

#include "testkit/demo_figure.h"

static void usage(void)
{
    fprintf(stderr, "usage: demo_character [--stress N] [folder]\n");
    exit(2);
}

int main(int argc, char **argv)
{
    const char *dir = ".";
    int stress = 0;
    bool have_dir = false;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--stress")) {
            char *end = NULL;
            if (i + 1 >= argc) usage();
            long n = strtol(argv[++i], &end, 10);
            if (*end || n < 1 || n > 4000000) {
                fprintf(stderr, "demo_character: --stress takes a triangle count from 1 to 4000000\n");
                exit(2);
            }
            stress = (int)n;
        } else if (argv[i][0] == '-' || have_dir) {
            usage();
        } else {
            dir = argv[i];
            have_dir = true;
        }
    }
    if (mkdir(dir, 0777) != 0 && errno != EEXIST) {
        fprintf(stderr, "demo_character: cannot create %s: %s\n", dir, strerror(errno));
        exit(2);
    }

    static DemoCharacter dc;
    demo_build(&dc, stress);
    if (!demo_write(dir, dc)) {
        fprintf(stderr, "demo_character: cannot write the character files into %s\n", dir);
        exit(2);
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
