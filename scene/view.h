// The view: the turns and zooms accumulated onto the start-up projection,
// and what is laid over them in the screen plane (the pan and the kept
// proportions). Plain functions on the current OpenGL context, without
// GLUT, so that code drawing the scene elsewhere can set the same views.
//
// The projection is (pan) x (proportions) x T, where T is the start-up
// projection of scene_setup multiplied on the right by every turn and zoom.
// With no pan and proportions off the projection is T itself, the same
// floats as if the keys had multiplied the projection matrix directly. A
// framed view (scene/frame.h) is (framing) x T instead.
#pragma once

struct Scene;
struct RealTransform;

// What one press of a turn key and of the zoom keys 0 and 9 gives view_turn
// and view_zoom: 1.1 and 0.9090909 (bits 0x3F8CCCCD and 0x3F68BA2E; the
// second is not the nearest float to 1 / 1.1, so a zoom in and out does not
// cancel exactly).
constexpr float VIEW_TURN_DEGREES = 10.0f;
constexpr float VIEW_ZOOM_IN = 1.1f;
constexpr float VIEW_ZOOM_OUT = 0.9090909f;


// The start-up view: T := the projection fitted to retr's Centre and Scale,
// no pan, proportions off; loads the projection.
void view_init(Scene *scene, const RealTransform *retr);
// Back to the start-up view of the last view_init (key Home).
void view_reset(Scene *scene);
// T := T x rotation by degrees about the model's axis (x, y, z).
void view_turn(Scene *scene, float degrees, float x, float y, float z);
// T := T x uniform scale by factor.
void view_zoom(Scene *scene, float factor);
// Moves the figure by (dx, dy) in the view box, whose sides are 2 long.
void view_pan(Scene *scene, float dx, float dy);
// A mouse drag of (dx, dy) pixels, rows counting down: with turn (the left
// button) right turns as the key x does and down as the down arrow does,
// DRAG_DEGREES_PER_PIXEL a pixel (20 pixels turn as far as one press of z
// or x); else (the middle button) the figure
// follows the pointer.
constexpr float DRAG_DEGREES_PER_PIXEL = 0.5f;
void view_drag(Scene *scene, bool turn, int dx, int dy);
// Proportions kept for any window shape (on), or the view box stretched
// over the whole window (off).
void view_keep_proportions(Scene *scene, bool on);
// The projection for the scene's window size, loaded into OpenGL's stack
// when the scene draws with lists; after a resize.
void view_apply(Scene *scene);
