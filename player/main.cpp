// talvo: the viewer of animated, skinned characters.
#include <GL/glut.h>
#include <stdio.h>

#include "player/entry.h"
#include "player/input.h"
#include "player/viewer.h"
#include "scene/heap.h"
#include "scene/options.h"
#include "scene/usage.h"

int main(int argc, char **argv)
{
    // The heap's thresholds before anything is allocated (scene/heap.h).
    heap_keep_blocks();
    // The one viewer, alive until the process ends (glutMainLoop never
    // returns); GLUT's callbacks reach it through viewer_attach.
    Viewer viewer;
    viewer_init(&viewer);
    parse_options(argc, argv, &viewer.options);
    if (viewer.options.want_usage || viewer.options.want_version) {
        if (viewer.options.want_usage) print_usage();
        if (viewer.options.want_version) print_version();
        return 0;
    }
    // The pose lines of -v reach a pipe as they happen.
    if (viewer.options.verbose) setvbuf(stdout, nullptr, _IOLBF, 0);
    player_load(&viewer);
    player_choose_motion(&viewer);
    player_open_window(&viewer, argv[0]);
    player_setup_scene(&viewer);
    player_register_callbacks(&viewer);
    glutMainLoop();
    return 0;
}
