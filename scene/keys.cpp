// The key table and the keys' effects on the scene.
#include "scene/keys.h"

#include <string.h>

#include "scene/history.h"
#include "scene/scene.h"
#include "scene/step.h"
#include "scene/texture.h"
#include "scene/view.h"

// In the usage's order. The keys that discard the prepared steps are those
// that change what the next step reads: the pose (F), the motion (n, N) and
// play (p).
const KeyEntry KEY_TABLE[] = {
    {SCENE_KEY_ESCAPE, nullptr, ACTION_QUIT, true, false, "Esc, q", "quit"},
    {'q', nullptr, ACTION_QUIT, true, false, nullptr, nullptr},
    {'0', nullptr, ACTION_ZOOM_IN, true, true, "0, 9", "zoom in, zoom out"},
    {'9', nullptr, ACTION_ZOOM_OUT, true, true, nullptr, nullptr},
    {SCENE_KEY_LEFT, "Left", ACTION_TURN_LEFT, true, true, "arrow keys",
     "turn the figure within the screen (left, right) or tilt it"},
    {SCENE_KEY_RIGHT, "Right", ACTION_TURN_RIGHT, true, true, nullptr, nullptr},
    {SCENE_KEY_UP, "Up", ACTION_TILT_UP, true, true, nullptr, nullptr},
    {SCENE_KEY_DOWN, "Down", ACTION_TILT_DOWN, true, true, nullptr, nullptr},
    {'z', nullptr, ACTION_SPIN_LEFT, true, true, "z, x", "turn the figure about the vertical axis"},
    {'x', nullptr, ACTION_SPIN_RIGHT, true, true, nullptr, nullptr},
    {SCENE_KEY_HOME, "Home", ACTION_VIEW_RESET, true, true, "Home", "back to the start-up view"},
    {'k', nullptr, ACTION_PROPORTIONS, true, true, "k", "keep the figure's proportions, or fill the window"},
    {'m', nullptr, ACTION_SHAPE, true, true, "m, s, o", "show or hide the shape, the skeleton, the axes"},
    {'s', nullptr, ACTION_SKELETON, true, true, nullptr, nullptr},
    {'o', nullptr, ACTION_ORTS, true, true, nullptr, nullptr},
    {'f', nullptr, ACTION_STEP, true, true, "f, F", "one step forward, one step back"},
    {'F', nullptr, ACTION_BACK, false, true, nullptr, nullptr},
    {'p', nullptr, ACTION_PLAY, false, false, "p", "play or stop"},
    {'+', nullptr, ACTION_FASTER, true, false, "+, -", "play twice as fast, half as fast"},
    {'-', nullptr, ACTION_SLOWER, true, false, nullptr, nullptr},
    {'n', nullptr, ACTION_NEXT_MOTION, false, true, "n, N", "next motion, previous motion"},
    {'N', nullptr, ACTION_PREVIOUS_MOTION, false, true, nullptr, nullptr},
    {'a', nullptr, ACTION_ALPHA, true, true, "a", "alpha test on or off (transparent texels dropped)"},
    {'b', nullptr, ACTION_FILTER, true, true, "b", "texture filtering nearest or linear"},
    {'w', nullptr, ACTION_SCREENSHOT, true, false, "w, W", "save the window as sshot.tga, as the next talvo-NNNN.png"},
    {'W', nullptr, ACTION_SCREENSHOT_PNG, true, false, nullptr, nullptr},
    {'i', nullptr, ACTION_STATUS, true, true, "i", "show or hide the status line"},
    {'h', nullptr, ACTION_HELP, true, false, "h", "show or hide the help text"},
    {'v', nullptr, ACTION_BUILD, true, false, "v", "print the build text"},
    {'r', nullptr, ACTION_REDRAW, true, true, "r", "redraw"},
};
// Counted here because only this file sees the table with its full size; the header's extern array
// has none, so other files must take this number as their loop bound.
const int KEY_TABLE_COUNT = (int)(sizeof KEY_TABLE / sizeof KEY_TABLE[0]);

// A plain scan. The codes in the table are all different, so the order of the entries matters to
// the usage but not to this lookup. Case counts: 'f' steps forward, 'F' back. The result points
// into the constant table, so it stays valid and is not to be freed.
const KeyEntry *key_find(int key)
{
    for (const KeyEntry &entry : KEY_TABLE)
        if (entry.key == key) return &entry;
    return nullptr;
}

const KeyEntry *key_named(const char *word)
{
    // The null test must come before strcmp, since character keys and Escape have no name. The
    // match is exact: "Left" finds SCENE_KEY_LEFT, "left" finds nothing.
    for (const KeyEntry &entry : KEY_TABLE)
        if (entry.name && strcmp(entry.name, word) == 0) return &entry;
    return nullptr;
}

void key_usage(FILE *out)
{
    fputs("keys:\n", out);
    // An entry without keys is skipped because the first entry of its group already names it: the
    // line "0, 9" also covers '9'. An entry with keys needs a help text too. The pad to 15
    // characters lines up the texts; a longer keys string would push its own text to the right.
    for (const KeyEntry &entry : KEY_TABLE)
        if (entry.keys) fprintf(out, "  %-15s%s\n", entry.keys, entry.help);
}

// The cases here and the table's replayable column are kept by hand and must agree: a new
// replayable key needs both. keeps_steps is not looked at, so discarding prepared steps after F, n
// or N is left to the caller.
bool scene_key(Scene *scene, KeyAction action)
{
    switch (action) {
    case ACTION_ZOOM_IN: view_zoom(scene, VIEW_ZOOM_IN); break;
    case ACTION_ZOOM_OUT: view_zoom(scene, VIEW_ZOOM_OUT); break;
    // Opposite keys pass the same angle with opposite signs about one axis: y for left and right,
    // x for tilting, z for the figure's vertical axis.
    case ACTION_TURN_LEFT: view_turn(scene, -VIEW_TURN_DEGREES, 0.0f, 1.0f, 0.0f); break;
    case ACTION_TURN_RIGHT: view_turn(scene, VIEW_TURN_DEGREES, 0.0f, 1.0f, 0.0f); break;
    case ACTION_TILT_UP: view_turn(scene, -VIEW_TURN_DEGREES, 1.0f, 0.0f, 0.0f); break;
    case ACTION_TILT_DOWN: view_turn(scene, VIEW_TURN_DEGREES, 1.0f, 0.0f, 0.0f); break;
    case ACTION_SPIN_LEFT: view_turn(scene, -VIEW_TURN_DEGREES, 0.0f, 0.0f, 1.0f); break;
    case ACTION_SPIN_RIGHT: view_turn(scene, VIEW_TURN_DEGREES, 0.0f, 0.0f, 1.0f); break;
    case ACTION_VIEW_RESET: view_reset(scene); break;
    case ACTION_PROPORTIONS: view_keep_proportions(scene, !scene->view.keep_proportions); break;
    case ACTION_SHAPE: scene->layers.shape = !scene->layers.shape; break;
    case ACTION_SKELETON: scene->layers.skeleton = !scene->layers.skeleton; break;
    case ACTION_ORTS: scene->layers.orts = !scene->layers.orts; break;
    case ACTION_STATUS: scene->layers.status = !scene->layers.status; break;
    case ACTION_STEP: scene_step(scene); break;
    // The result is dropped, so at the oldest step kept this still ends in true: true means that
    // the action belongs here, not that the scene changed.
    case ACTION_BACK: history_back(scene); break;
    case ACTION_NEXT_MOTION: scene_next_motion(scene); break;
    case ACTION_PREVIOUS_MOTION: scene_previous_motion(scene); break;
    case ACTION_ALPHA: scene_toggle_alpha_test(scene); break;
    case ACTION_FILTER: toggle_filter(scene); break;
    // Nothing to change, but the case is needed: without it the default would report the key as
    // not carried out.
    case ACTION_REDRAW: break;
    default: return false;
    }
    return true;
}
