// The buffers back-end: the scene's picture (scene/picture.h) drawn from
// vertex and index buffers with the shaders of scene/shaders.h, in any
// current context that runs OpenGL ES 2 or desktop OpenGL 2 (no window
// system here). The texel coordinates and indices are uploaded once; a
// step uploads the positions alone (buffers_update). Quads are drawn as
// the triangles (a, b, d) and (b, c, d), the two that the display lists'
// quads give, faces, runs and layers in the lists' order, so the pictures
// are the lists' own where the rasteriser allows.
#pragma once

struct Scene;

// The buffers, programs and the positions of the step on screen, from the
// scene's picture and textures (picture_build and texture_init first).
void buffers_init(Scene *scene);
// The positions as the step left them: the shape's working vertices and
// the skeleton's limb points, one upload each; nothing allocated.
void buffers_update(Scene *scene);
// The layers shape, skeleton and axes that are on, as the lists draw them.
void buffers_draw(const Scene *scene);
// Deletes the buffers and programs in the current context and frees them.
void buffers_release(Scene *scene);
