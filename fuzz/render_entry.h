// The fuzz entry of the drawing path: the start-up entry's files, then what
// the viewer does with them once its window is open (here an offscreen
// context of talvo_render): the OpenGL state, the texture upload, the axes,
// skeleton and shape lists, and for every motion its first steps, each with
// the lists recompiled and every layer drawn and read back.
#pragma once

#include <GL/gl.h>

#include "fuzz/entry.h"
#include "player/entry.h"
#include "player/input.h"
#include "player/options.h"
#include "player/scene.h"
#include "tools/render/offscreen.h"

constexpr int FUZZ_RENDER_WIDTH = 32, FUZZ_RENDER_HEIGHT = 24;
// Steps of each motion: into its first pose and past it.
constexpr int FUZZ_RENDER_STEPS = FUZZ_SLERP_STEPS + 1;

// The OpenGL objects of the input before, which a fatal report left behind
// (the harness frees the memory the loaders and the viewer got, not the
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

inline void fuzz_entry_render(const uint8_t *data, size_t size)
{
    static bool context = false;
    if (!context) {
        std::string error;
        if (!offscreen_open(FUZZ_RENDER_WIDTH, FUZZ_RENDER_HEIGHT, &error)) {
            fprintf(stderr, "fuzz: no offscreen context: %s\n", error.c_str());
            abort();
        }
        context = true;
    }
    fuzz_render_release();

    const char *bed_path = fuzz_character_files(data, size);
    if (!bed_path) return;

    Character *c = character_load(bed_path, FUZZ_SLERP_STEPS);
    ::retr = c->retr;
    ::sktr = c->sktr;
    ::sntr = c->sntr;
    motion_head = c->motions;
    verbose = false;
    // Both upload paths: padded, and rescaled through GLU (option -s).
    scale_textures = size & 1;
    texture_filter = size & 2 ? GL_LINEAR : GL_NEAREST;
    player_setup_scene();
    fuzz_render_lists = list_base;
    int32_t textures = ::retr->real->TextureCount > 0 ? ::retr->real->TextureCount : 0;
    fuzz_render_textures.assign(texture_names, texture_names + textures);
    glViewport(0, 0, FUZZ_RENDER_WIDTH, FUZZ_RENDER_HEIGHT);
    show_shape = show_skeleton = show_orts = true;
    show_help = false;

    static uint8_t pixels[FUZZ_RENDER_WIDTH * FUZZ_RENDER_HEIGHT * 4];
    scene_draw();
    for (Motn *m = motion_head->next; m; m = m->next) {
        current_motion = m;
        pose_no = 0;
        pose_pending = true;
        for (int i = 0; i < FUZZ_RENDER_STEPS; i++) {
            step_motion();
            scene_draw();
        }
    }
    offscreen_read(pixels);
    fuzz_touch(pixels, sizeof pixels);

    fuzz_render_release();
    free(texture_names);
    free(texture_sizes);
    texture_names = nullptr;
    texture_sizes = nullptr;
    character_free(c);
}

// Mesa keeps some allocations of its compiled state past their last
// pointer (its caches, LLVM's code); they are the driver's, not the
// viewer's, and would stop every run as leaks.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:swrast_dri.so\nleak:libLLVM\nleak:libgallium\n";
}
