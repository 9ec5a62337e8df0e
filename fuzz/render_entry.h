// The fuzz entry of the drawing path: the start-up entry's files, then what
// the viewer does with them once its window is open (here an offscreen
// context of talvo_render): the OpenGL state, the texture upload, the axes,
// skeleton and shape lists, and for every motion its first steps, each with
// the lists recompiled and every layer drawn and read back. Each input gets
// a fresh scene.
#pragma once

#include <GL/gl.h>

#include "fuzz/entry.h"
#include "scene/draw.h"
#include "scene/options.h"
#include "scene/scene.h"
#include "scene/setup.h"
#include "scene/step.h"
#include "tools/render/offscreen.h"

constexpr int FUZZ_RENDER_WIDTH = 32, FUZZ_RENDER_HEIGHT = 24;
// Steps of each motion: into its first pose and past it.
constexpr int FUZZ_RENDER_STEPS = FUZZ_SLERP_STEPS + 1;

// The OpenGL objects of the input before, which a fatal report left behind
// (the harness frees the memory the loaders and the scene got, not the
// context's lists and textures).
inline GLuint fuzz_render_lists;
inline std::vector<GLuint> fuzz_render_textures;

inline void fuzz_render_release(void)
{
    if (fuzz_render_lists) glDeleteLists(fuzz_render_lists, LIST_COUNT);
    if (!fuzz_render_textures.empty())
        glDeleteTextures((GLsizei)fuzz_render_textures.size(), fuzz_render_textures.data());
    fuzz_render_lists = 0;
    fuzz_render_textures.clear();
}

// One small context for every input.
inline Offscreen fuzz_render_context;

inline void fuzz_entry_render(const uint8_t *data, size_t size)
{
    if (!fuzz_render_context.display) {
        // Mesa's software rasteriser on this thread alone: a fuzz target has
        // one core, and handing a picture this small to worker threads costs
        // more than drawing it.
        setenv("LP_NUM_THREADS", "0", 0);
        std::string error;
        if (!offscreen_open(&fuzz_render_context, FUZZ_RENDER_WIDTH, FUZZ_RENDER_HEIGHT, &error)) {
            fprintf(stderr, "fuzz: no offscreen context: %s\n", error.c_str());
            abort();
        }
    }
    fuzz_render_release();

    const char *bed_path = fuzz_character_files(data, size);
    if (!bed_path) return;

    // Both upload paths: padded, and rescaled through GLU (option -s).
    Options options;
    options.scale_textures = size & 1;
    Scene scene;
    scene_init(&scene, &options);
    scene.texture_filter = size & 2 ? GL_LINEAR : GL_NEAREST;
    options.slerp_steps = FUZZ_SLERP_STEPS;
    scene_use(&scene, character_load(bed_path));
    scene_setup(&scene);
    fuzz_render_lists = scene.list_base;
    fuzz_render_textures.assign(scene.texture_names, scene.texture_names + scene.texture_count);
    scene_resize(&scene, FUZZ_RENDER_WIDTH, FUZZ_RENDER_HEIGHT);
    scene.layers = SceneLayers{true, true, true, false, false};

    static uint8_t pixels[FUZZ_RENDER_WIDTH * FUZZ_RENDER_HEIGHT * 4];
    scene_draw(&scene);
    // No step history: its ring is a fixed allocation larger than most
    // inputs, which the harness would take for a count read from the input.
    for (Motn *m = scene.character->motions->next; m; m = m->next) {
        scene.pose.motion = m;
        scene.pose.pose_no = 0;
        scene.pose.pending = true;
        for (int i = 0; i < FUZZ_RENDER_STEPS; i++) {
            scene_step(&scene);
            scene_draw(&scene);
        }
    }
    offscreen_read(&fuzz_render_context, pixels);
    fuzz_touch(pixels, sizeof pixels);

    fuzz_render_release();
    scene_free(&scene);
}

// Mesa keeps some allocations of its compiled state past their last
// pointer (its caches, LLVM's code); they are the driver's, not the
// viewer's, and would stop every run as leaks.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:swrast_dri.so\nleak:libLLVM\nleak:libgallium\n";
}
