// The page's viewer: one scene in the page's canvas, driven by the page's
// script through these functions (exported by name, talvo_*).
//
// The page writes a character's files into the module's file system and
// loads its description here; a damaged file gives back the readers' fatal
// report as text and the module goes on. Keys go through the viewer's key
// table and the scene's own key handling; the step, the step back, the
// motion switches, the view and the playback schedule are the scene's.
// The scene draws through its buffers and shaders (scene/draw_buffers.h),
// WebGL being OpenGL ES 2; the help and the status line are the page's, as
// HTML text beside the canvas (the window's overlays are display lists,
// which WebGL has none of).
#include <emscripten.h>
#include <emscripten/html5.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "lib/diag.h"
#include "scene/draw.h"
#include "scene/frame.h"
#include "scene/keys.h"
#include "scene/options.h"
#include "scene/scene.h"
#include "scene/setup.h"
#include "scene/step.h"
#include "scene/view.h"

#define WEB_API extern "C" EMSCRIPTEN_KEEPALIVE

namespace {
// The page's one viewer: its options (the description's path), the scene
// while a character is loaded, and the texts handed to the page.
struct WebViewer {
    Options options;
    Scene scene;
    bool loaded = false;
    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context = 0;
    char path[1024] = "";
    char report[4096] = "";
    char text[4096] = "";
};

WebViewer viewer;

// The margin of the fit-to-view button, as the renderer frames a picture.
constexpr float FIT_MARGIN = 0.05f;
} // namespace

static void choose_motion_body(void *context)
{
    scene_choose_motion((Scene *)context);
}

static void unload(void)
{
    if (!viewer.loaded) return;
    scene_release_gl(&viewer.scene);
    scene_free(&viewer.scene);
    viewer.loaded = false;
}

static Motn *motion_at(int index)
{
    Motn *m = viewer.scene.character->motions->next;
    for (int i = 0; m && i < index; i++) m = m->next;
    return m;
}

// The WebGL context of the canvas (a CSS selector such as "#view"): depth,
// no antialiasing (the desktop's pictures have none), the picture kept for
// reading back. 0 when WebGL is missing.
WEB_API int talvo_start(const char *canvas)
{
    EmscriptenWebGLContextAttributes attributes;
    emscripten_webgl_init_context_attributes(&attributes);
    attributes.alpha = false;
    attributes.depth = true;
    attributes.antialias = false;
    attributes.premultipliedAlpha = false;
    attributes.preserveDrawingBuffer = true;
    viewer.context = emscripten_webgl_create_context(canvas, &attributes);
    if (viewer.context <= 0) return 0;
    emscripten_webgl_make_context_current(viewer.context);
    return 1;
}

// Loads the description at path (in the module's file system) with the
// slerp steps given, in place of the character shown: 1 when loaded; 0
// with the fatal report in talvo_report, the character shown before gone.
WEB_API int talvo_load(const char *path, int slerp_steps)
{
    unload();
    snprintf(viewer.path, sizeof viewer.path, "%s", path);
    viewer.options = Options();
    viewer.options.bed_path = viewer.path;
    viewer.options.slerp_steps = slerp_steps;
    viewer.options.draw_buffers = true;
    viewer.report[0] = 0;
    Scene *scene = &viewer.scene;
    scene_init(scene, &viewer.options);
    Character *character = character_try_load(viewer.path, viewer.report, sizeof viewer.report);
    if (!character) return 0;
    scene_use(scene, character);
    if (!diag_try(choose_motion_body, scene, viewer.report, sizeof viewer.report)) {
        scene_free(scene);
        return 0;
    }
    scene->layers.help = false; // the page's own
    scene_setup(scene);
    int width = 0, height = 0;
    emscripten_webgl_get_drawing_buffer_size(viewer.context, &width, &height);
    scene_resize(scene, width, height);
    viewer.loaded = true;
    return 1;
}

WEB_API const char *talvo_report(void)
{
    return viewer.report;
}

WEB_API void talvo_resize(int width, int height)
{
    if (viewer.loaded) scene_resize(&viewer.scene, width, height);
}

WEB_API void talvo_draw(void)
{
    if (viewer.loaded) scene_draw(&viewer.scene);
}

// A key of the viewer's key table, by the scene's code: carried out when
// the scene can (the view, layers, steps, motions, alpha, filter) or when it
// is the page's part of the playback (p, +, -); 1 then, else 0 and the page
// does what it stands for (help, screenshots) or nothing.
WEB_API int talvo_key(int key, double now)
{
    const KeyEntry *entry = key_find(key);
    if (!entry || !viewer.loaded) return 0;
    Scene *scene = &viewer.scene;
    int wait_ms = 0;
    switch (entry->action) {
    case ACTION_PLAY:
        scene->play = !scene->play;
        if (scene->play) schedule_start(&scene->schedule, now);
        return 1;
    case ACTION_FASTER: schedule_faster(&scene->schedule, scene->play, now, &wait_ms); return 1;
    case ACTION_SLOWER: schedule_slower(&scene->schedule, scene->play, now, &wait_ms); return 1;
    default: return scene_key(scene, entry->action) ? 1 : 0;
    }
}

// While playing: the step when one is due at now (seconds), 1 then; the
// milliseconds to the next in talvo_wait.
static int wait_ms_left = 0;
WEB_API int talvo_tick(double now)
{
    Scene *scene = &viewer.scene;
    if (!viewer.loaded || !scene->play) return 0;
    if (!schedule_tick(&scene->schedule, now, &wait_ms_left)) return 0;
    scene_step(scene);
    return 1;
}

WEB_API int talvo_wait(void)
{
    return wait_ms_left;
}

WEB_API int talvo_playing(void)
{
    return viewer.loaded && viewer.scene.play;
}

WEB_API int talvo_status_shown(void)
{
    return viewer.loaded && viewer.scene.layers.status;
}

// The viewer's status line.
WEB_API const char *talvo_status(void)
{
    viewer.text[0] = 0;
    if (viewer.loaded) status_text(&viewer.scene, viewer.text, sizeof viewer.text);
    return viewer.text;
}

// The usage's "keys:" block, as the viewer's help lists them.
WEB_API const char *talvo_keys(void)
{
    FILE *out = fmemopen(viewer.text, sizeof viewer.text, "w");
    if (!out) return "";
    key_usage(out);
    fclose(out);
    viewer.text[sizeof viewer.text - 1] = 0;
    return viewer.text;
}

WEB_API int talvo_motion_count(void)
{
    int count = 0;
    if (viewer.loaded)
        for (const Motn *m = viewer.scene.character->motions->next; m; m = m->next) count++;
    return count;
}

WEB_API const char *talvo_motion_name(int index)
{
    const Motn *m = viewer.loaded ? motion_at(index) : nullptr;
    viewer.text[0] = 0;
    if (m) snprintf(viewer.text, sizeof viewer.text, "%.*s", (int)strnlen(m->motn.Name, sizeof m->motn.Name), m->motn.Name);
    return viewer.text;
}

WEB_API int talvo_motion_current(void)
{
    if (!viewer.loaded) return -1;
    int index = 0;
    for (const Motn *m = viewer.scene.character->motions->next; m; m = m->next, index++)
        if (m == viewer.scene.pose.motion) return index;
    return -1;
}

// The motion at index, from its pose 0, as n and N switch (the transition
// under way ends first).
WEB_API void talvo_motion_choose(int index)
{
    Motn *m = viewer.loaded ? motion_at(index) : nullptr;
    if (!m) return;
    viewer.scene.pose.motion = m;
    viewer.scene.pose.pose_no = 0;
}

WEB_API int talvo_pose_count(void)
{
    return viewer.loaded ? viewer.scene.pose.motion->motn.PoseCount : 0;
}

WEB_API int talvo_step_count(void)
{
    return viewer.loaded ? viewer.scene.instance->SlerpStepCount : 0;
}

// Where the step on screen is, as the status line says it: the pose last
// reached times the steps a pose plus the steps on from it; -1 before the
// motion's first pose.
WEB_API int talvo_place(void)
{
    if (!viewer.loaded) return -1;
    const PosePlace place = scene_pose_place(&viewer.scene);
    return place.before_first ? -1 : place.pose * viewer.scene.instance->SlerpStepCount + place.step;
}

// Steps forward (as f does) until the place is at (the timeline's drag);
// at most two rounds of the motion.
WEB_API void talvo_seek(int place)
{
    if (!viewer.loaded) return;
    const int limit = 2 * (talvo_pose_count() + 1) * (talvo_step_count() + 1);
    for (int i = 0; i < limit && talvo_place() != place; i++) scene_step(&viewer.scene);
}

// The figure as it stands framed in the canvas, proportions kept.
WEB_API void talvo_fit(void)
{
    if (!viewer.loaded) return;
    FigureBox box;
    figure_box_add(&box, &viewer.scene, 0.0f);
    view_frame(&viewer.scene, &box, 0, 0, viewer.scene.width, viewer.scene.height, FIT_MARGIN);
}

// A mouse drag: turn with the left button, else pan (scene/view.h).
WEB_API void talvo_drag(int turn, int dx, int dy)
{
    if (viewer.loaded) view_drag(&viewer.scene, turn != 0, dx, dy);
}

// The scene's code of a special key by the key table's word ("Left",
// "Home"), 0 for none.
WEB_API int talvo_key_named(const char *word)
{
    const KeyEntry *entry = key_named(word);
    return entry ? entry->key : 0;
}

// The build text (key v).
WEB_API const char *talvo_build(void)
{
    build_string(viewer.text, sizeof viewer.text);
    return viewer.text;
}
