// A character's pictures drawn in a gallery worker's process: the thumbnail,
// the sheet of every pose of every motion and an animation per motion, as
// talvo_render draws them for the same jobs, from the character
// the worker process has already loaded, in the offscreen contexts it
// keeps for its life.
#pragma once

#include <atomic>
#include <string>

#include "lib/character.h"
#include "tools/gallery/pages/character_job.h"
#include "tools/gallery/pages/summary.h"
#include "tools/render/offscreen.h"
#include "tools/render/render_job.h"

// The three kinds of picture as jobs of the renderer, with no character
// named yet (each picture names its own).
struct GalleryPictures {
    RenderJob thumbnail, sheet, animation;
};
void pictures_jobs(GalleryPictures *pictures);

// A worker process's OpenGL contexts, one for each kind of picture with a
// pbuffer of its size, kept for the process's life and made current in
// turn on its one drawing thread. A picture drawn into a larger pbuffer is
// not quite the same (the figure's edges are clipped otherwise), and the
// pictures must be talvo_render's. When none could be opened, error says
// why and every character's pictures fail with it.
enum { PICTURE_THUMBNAIL, PICTURE_SHEET, PICTURE_ANIMATION, PICTURE_KINDS };
//
// Mesa's software renderer (22.3, llvmpipe) crashed inside its own code
// (glCallList of a scene's lists) when several threads of one process drew
// in contexts of their own at once: so one process draws on one thread,
// and the gallery's workers are processes (tools/gallery/worker.h).
struct PictureContext {
    Offscreen kinds[PICTURE_KINDS];
    bool open = false;
    std::string error;
};
void picture_context_open(PictureContext *context, const GalleryPictures *pictures);
void picture_context_close(PictureContext *context);

// Writes thumbnail.png, sheet.png (when there are motions) and motion-I.gif
// for each motion into dir, drawing c as it was loaded from bed (each picture
// plays an instance of its own). False with a one-line report when one
// cannot be drawn or written, or when *stop is set between two pictures.
bool pictures_draw(const GalleryPictures *pictures, PictureContext *context, Character *c, const std::string &bed,
                   const Summary *summary, const std::string &dir, const std::atomic<bool> *stop, std::string *report);
// The thumbnail alone into path (what a benchmark holds against another
// program's): as pictures_draw draws it first.
bool pictures_thumbnail(const GalleryPictures *pictures, PictureContext *context, Character *c, const std::string &bed,
                        const std::string &path, std::string *report);

// The figure's box in model units (x0, y0, z0, x1, y1, z1) over every step
// of every motion, each from the start-up pose, as the sheet plays them;
// false with a report when a step cannot be made.
bool pictures_pose_box(const GalleryPictures *pictures, Character *c, const std::string &bed, double box[6],
                       std::string *report);

// What a worker process draws with: the jobs and its contexts.
struct GalleryDrawer {
    GalleryPictures pictures;
    PictureContext context;
};
// A CharacterDraw over a GalleryDrawer: every picture of the character.
// Ctrl-C between two pictures leaves the character undone, not failed.
bool gallery_draw(void *drawer, const CharacterJob *job, Character *c, const std::string &dir,
                  CharacterOutcome *outcome);
