// The scene's start-up and its OpenGL state.
#include "scene/gl_es.h"

#include "scene/setup.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "lib/diag.h"
#include "scene/draw.h"
#include "scene/draw_buffers.h"
#include "scene/matrix.h"
#include "scene/history.h"
#include "scene/options.h"
#include "scene/picture.h"
#include "scene/scene.h"
#include "scene/shape.h"
#include "scene/texture.h"
#include "scene/view.h"

// A motion's name, which the file need not end with a NUL within its field.
#define MOTION_NAME(motion) (int)sizeof (motion)->motn.Name, (motion)->motn.Name

void scene_init(Scene *scene, const Options *options)
{
    *scene = Scene();
    scene->options = options;
    scene->back_end = options->draw_buffers || !TALVO_GL_LISTS ? DRAW_BUFFERS : DRAW_LISTS;
    scene->schedule.step_rate = options->step_rate;
}

void scene_use(Scene *scene, Character *character)
{
    scene->character = character;
    pose_free(scene->instance);
    scene->instance = character_pose(character, scene->options->slerp_steps);
    // Both again from the options, which the viewer reads after scene_init.
    scene->back_end = scene->options->draw_buffers ? DRAW_BUFFERS : DRAW_LISTS;
    scene->schedule.step_rate = scene->options->step_rate;
}

void scene_load(Scene *scene)
{
    const char *path = description_path(scene->options);
    if (scene->options->verbose) printf("using bed-file %s\n", path);
    scene_use(scene, character_load(path));
}

// The motion chosen by name; the names there are listed first when none has it.
static Motn *motion_named(const Scene *scene, const char *name)
{
    const Character *c = scene->character;
    if (!motn_lookup(c->motions, name)) {
        fprintf(stderr, "the motions of %s:\n", c->bed->motn);
        for (const Motn *m = c->motions->next; m; m = m->next) fprintf(stderr, "  %.*s\n", MOTION_NAME(m));
    }
    return motn_find(c->motions, name);
}

void scene_choose_motion(Scene *scene)
{
    const Options *options = scene->options;
    const char *name = motn_default_name(description_path(options), options->motion_name);
    // The default description overrides the -m of its user: say so.
    if (strcmp(name, options->motion_name) != 0 && strcmp(options->motion_name, "root") != 0)
        fprintf(stderr, "kep.bed plays STAND_2, not %s: name it ./kep.bed to choose another motion\n",
                options->motion_name);
    Motn *current_motion;
    if (strcmp(name, "root") == 0) {
        current_motion = scene->character->motions->next;
        FATAL_IF(!current_motion, "no motion in %s", scene->character->bed->motn);
    } else {
        current_motion = motion_named(scene, name);
    }
    scene->pose.motion = current_motion;
    history_init(scene);
    if (options->verbose)
        printf("current motion %.*s:%d\n", MOTION_NAME(current_motion), current_motion->motn.PoseCount);
    if (options->list_motions) {
        for (const Motn *motion = scene->character->motions->next; motion; motion = motion->next)
            printf("%.*s\n", MOTION_NAME(motion));
        fflush(stdout);
    }
}

// OpenGL state, the projection fitted to the shape's Centre and Scale, and
// the display lists.
static void gl_init(Scene *scene)
{
    const RealTransform *retr = scene->character->retr;
    scene->help_image = false;
    view_init(scene, retr);
    matrix_identity(scene->view.modelview);
    matrix_translate(scene->view.modelview, -retr->Centre.x, -retr->Centre.y, -retr->Centre.z);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    if (scene->back_end == DRAW_BUFFERS) {
        // The rest is the buffers' own state (scene/draw_buffers.h).
        buffers_init(scene);
        return;
    }
#if TALVO_GL_LISTS
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(-retr->Centre.x, -retr->Centre.y, -retr->Centre.z);

    glShadeModel(GL_FLAT);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glEnable(GL_DEPTH_TEST);
    glClearDepth(1.0);
    glDepthFunc(GL_LESS);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_POINT_SMOOTH);

    scene->list_base = glGenLists(LIST_COUNT);
#endif
}

void scene_setup_gl(Scene *scene)
{
    texture_init(scene);
    // The picture before the buffers, which are made from it.
    if (!scene->picture) scene->picture = (ScenePicture *)calloc(1, sizeof(ScenePicture));
    FATAL_IF(!scene->picture, "calloc(%zu) failed", sizeof(ScenePicture));
    picture_build(scene->picture, scene);
    gl_init(scene);
#if TALVO_GL_LISTS
    if (scene->back_end == DRAW_LISTS) orts_list(scene->list_base + LIST_ORTS, scene->character->retr);
#endif
}

void scene_setup(Scene *scene)
{
    scene_setup_gl(scene);
    // Last, because the shape list binds the textures and divides by the sizes that must be there
    // when it is compiled.
    scene_compile(scene);
}

void scene_resize(Scene *scene, int width, int height)
{
    scene->width = width;
    // Both sizes are stored before view_apply, which gets nothing but the scene to work from.
    scene->height = height;
    glViewport(0, 0, width, height);
    // Proportions kept follow the window's shape; otherwise this reloads the
    // same projection.
    view_apply(scene);
}

void scene_release_gl(Scene *scene)
{
    if (scene->buffers) buffers_release(scene);
#if TALVO_GL_LISTS
    if (scene->list_base) glDeleteLists(scene->list_base, LIST_COUNT);
#endif
    if (scene->texture_count > 0) glDeleteTextures(scene->texture_count, scene->texture_names);
    scene->list_base = 0;
    scene->texture_count = 0;
}

void scene_free(Scene *scene)
{
    free(scene->texture_names);
    free(scene->texture_sizes);
    if (scene->picture) picture_free(scene->picture);
    free(scene->picture);
    history_free(&scene->history);
    pose_free(scene->instance);
    if (scene->character) character_free(scene->character);
    const Options *options = scene->options;
    scene_init(scene, options);
}
