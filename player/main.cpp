// talvo: the viewer of animated, skinned characters.
#include <GL/glut.h>
#include <stdio.h>

#include "player/entry.h"
#include "player/options.h"

int main(int argc, char **argv)
{
    parse_options(argc, argv);
    if (want_usage || want_version) {
        if (want_usage) print_usage();
        if (want_version) print_version();
        return 0;
    }
    // The pose lines of -v reach a pipe as they happen.
    if (verbose) setvbuf(stdout, nullptr, _IOLBF, 0);
    player_load();
    player_choose_motion();
    player_open_window(argv[0]);
    player_setup_scene();
    player_register_callbacks();
    glutMainLoop();
    return 0;
}
