// The floors' drawing of the shape from client arrays: the line faces white,
// then each run of triangles with its texture, or untextured and black.
// Header only: the start-up floor links OpenGL and GLUT alone.
#pragma once

#include <GL/gl.h>
#include <stdint.h>

#include "bench/floor_file.h"

// The texture state of a run: its texture, or untextured in black.
inline void floor_run_state(int32_t texture, const GLuint *textures)
{
    if (texture < 0) {
        glDisable(GL_TEXTURE_2D);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glColor3ub(0, 0, 0);
    } else {
        glEnable(GL_TEXTURE_2D);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glBindTexture(GL_TEXTURE_2D, textures[texture]);
    }
}

// Clears the picture and draws the shape; leaves the client arrays off.
inline void floor_draw_shape(const float *line_positions, int32_t line_vertex_count, const float *positions,
                             const float *texcoords, const FloorFileRun *runs, int32_t run_count,
                             const GLuint *textures)
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnableClientState(GL_VERTEX_ARRAY);
    glDisable(GL_TEXTURE_2D);
    glColor4ub(255, 255, 255, 255);
    if (line_vertex_count) {
        glVertexPointer(3, GL_FLOAT, 0, line_positions);
        glDrawArrays(GL_LINES, 0, line_vertex_count);
    }
    glVertexPointer(3, GL_FLOAT, 0, positions);
    glTexCoordPointer(2, GL_FLOAT, 0, texcoords);
    for (int32_t i = 0; i < run_count; i++) {
        floor_run_state(runs[i].texture, textures);
        glDrawArrays(GL_TRIANGLES, runs[i].first, runs[i].count);
    }
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}
