// talvo: the viewer of animated, skinned characters.
#include <GL/glut.h>

#include "player/entry.h"
#include "player/options.h"

int main(int argc, char **argv)
{
    parse_options(argc, argv);
    player_load();
    player_choose_motion();
    player_open_window(argv[0]);
    player_setup_scene();
    player_register_callbacks();
    glutMainLoop();
    return 0;
}
