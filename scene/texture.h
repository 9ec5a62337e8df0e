// The shape's textures: palette lookup, index 255 transparent, padding to
// power-of-two sides (or, with -s, a rescale to fill them), and the filter
// and alpha-test switches.
#pragma once

#include <stdint.h>

struct Scene;

// The smallest power of two not below n, but at least 2; 0 gives 0.
uint32_t next_pow2(uint32_t n);
// Uploads every texture of the scene's shape into its texture_names and
// records texture_sizes: the padded size, or with -s the image's own.
// A texture with a side below 1 or no bitmap becomes 2 x 2 texels of the
// padding grey with the size (2, 2). Fatal if a buffer cannot be allocated.
void texture_init(Scene *scene);
// Key a: texels of alpha 0 are discarded while the alpha test is on (the
// fixed pipeline's: not where OpenGL ES is all there is).
void toggle_alpha_test(void);
// Key a for the scene: its alpha_test flag, and the lists' alpha test with
// DRAW_LISTS.
void scene_toggle_alpha_test(Scene *scene);
// Key b: GL_NEAREST <-> GL_LINEAR on every texture.
void toggle_filter(Scene *scene);
