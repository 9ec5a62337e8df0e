// The viewer's keys, once: every key with its action, whether the prepared
// steps of the overlapped path survive it, whether a picture without a
// window can replay it, and its line of the usage. The viewer, its workers,
// the renderer's --keys and both programs' --help read this table.
#pragma once

#include <stdio.h>

struct Scene;

// The scene's own key codes: a character key is its character, the special
// keys (which GLUT reports apart) follow 255.
enum {
    SCENE_KEY_ESCAPE = 27,
    SCENE_KEY_LEFT = 256,
    SCENE_KEY_RIGHT,
    SCENE_KEY_UP,
    SCENE_KEY_DOWN,
    SCENE_KEY_HOME
};

enum KeyAction {
    ACTION_QUIT, ACTION_ZOOM_IN, ACTION_ZOOM_OUT, ACTION_TURN_LEFT, ACTION_TURN_RIGHT, ACTION_TILT_UP,
    ACTION_TILT_DOWN, ACTION_SPIN_LEFT, ACTION_SPIN_RIGHT, ACTION_VIEW_RESET, ACTION_PROPORTIONS, ACTION_SHAPE,
    ACTION_SKELETON, ACTION_ORTS, ACTION_STEP, ACTION_BACK, ACTION_PLAY, ACTION_FASTER, ACTION_SLOWER,
    ACTION_NEXT_MOTION, ACTION_PREVIOUS_MOTION, ACTION_ALPHA, ACTION_FILTER, ACTION_SCREENSHOT,
    ACTION_SCREENSHOT_PNG, ACTION_STATUS, ACTION_HELP, ACTION_BUILD, ACTION_REDRAW
};

struct KeyEntry {
    int key;             // the scene's code
    const char *name;    // the word the renderer's --keys takes for a special key, else null
    KeyAction action;
    bool keeps_steps;    // the prepared steps stay: the key changes nothing the next step reads
    bool replayable;     // scene_key carries it out (no window, clock or file needed)
    const char *keys;    // the usage line's keys, on the first key of its group, else null
    const char *help;    // the usage line's text
};

extern const KeyEntry KEY_TABLE[];
extern const int KEY_TABLE_COUNT;

// The entry of key, or null for a key the viewer does not know.
const KeyEntry *key_find(int key);
// The entry whose name is word ("Left", "Home"), or null.
const KeyEntry *key_named(const char *word);
// The usage's "keys:" block, a line per group of the table.
void key_usage(FILE *out);
// Carries out a replayable key's action on the scene (the step made on the
// main thread); false, with nothing done, for the others.
bool scene_key(Scene *scene, KeyAction action);
