// The renderer's pictures as library functions: a Render is one scene drawn
// into the current OpenGL context as its job asks, so a program may draw
// several, one context per thread (the renderer's main makes one).
// No function here exits or keeps state outside its record: a refusal
// comes back as false with its text in *error.
#pragma once

#include <stdio.h>

#include <string>
#include <vector>

#include "scene/options.h"
#include "scene/scene.h"
#include "tools/kit/label.h"
#include "tools/render/render_job.h"

struct GifWriter;

// A framed figure's room at either end of the side that limits it, as a
// fraction of that side (scene/frame.h).
constexpr float RENDER_FRAME_MARGIN = 0.04f;

struct Render {
    const RenderJob *job = nullptr;
    Scene scene;
    bool status = false; // the status line in the label font (--status, key i)
    bool lists_stale = false; // the shape and skeleton lists (or buffers) lag the records (steps)
    // What draws the pictures: buffers and shaders; the viewer's display
    // lists when set to DRAW_LISTS before render_setup.
    SceneBackEnd back_end = DRAW_BUFFERS;
};

// Loads the character of the job and chooses its motion, as the viewer's
// start-up does; the readers' fatal reports end the process as in the viewer.
void render_load(Render *render, const RenderJob *job);
// render_load over a character the caller has loaded and keeps: the scene
// shows it from the state it is in, and render_end leaves it to the caller
// (a program drawing several pictures of one character puts its pose back
// between them). No fatal report is guarded here: the caller's diag_try.
void render_use(Render *render, const RenderJob *job, Character *character);
// The scene's OpenGL state in the current context (a pbuffer of the size
// the job draws at, render_job_draw_size), the job's view, layers and ops.
void render_setup(Render *render);
// Draws the scene as it stands into the current context, its lists
// compiled first when steps have run since (render_setup leaves them to
// the first picture).
void render_draw(Render *render);
// The context's picture as the job has it: at its size, box-filtered down
// from the size it was drawn at when the job supersamples.
void render_read(Render *render, Picture *picture);
// The figure as it stands framed in the whole picture.
void render_frame_figure(Render *render);
// The single picture at the step the job asks for.
bool render_picture(Render *render, Picture *picture, std::string *error);
// Every pose of the motion, or of every motion, in one labelled grid.
bool render_sheet(Render *render, Picture *sheet, std::string *error);
// The motion (one cycle) or the turntable as frames of an animated GIF.
bool render_animation(Render *render, GifWriter *gif, std::string *error);
// Why a job was not done: it could not be drawn (no such pose, a sheet
// too large: the character's fault), no OpenGL context was to be had, or
// its file was not written.
enum RenderFailure { RENDER_NOT_DRAWN, RENDER_NO_CONTEXT, RENDER_NOT_WRITTEN };
struct RenderError {
    RenderFailure failure = RENDER_NOT_DRAWN;
    std::string text;
};
// The job's picture, sheet or animation of the scene set up (render_setup),
// written into file as PNG or animated GIF.
bool render_run(Render *render, FILE *file, RenderError *error);
// Frees the scene's memory and its character.
void render_free(Render *render);
// Deletes the scene's lists and textures in the current context and frees
// its memory, but not render_use's character; a fresh Render is left, so a
// context that lives on draws the next one without the last one's objects.
void render_end(Render *render);
