// The buffers' shaders, written once for OpenGL ES 2, WebGL and desktop
// OpenGL 2 (GLSL ES 1.00 with scene/gl_es.h's first lines): a position
// transformed by the projection x modelview rows; the colour a texel of a
// texture whose palette was applied at upload, or one flat colour; the
// alpha test (texels of alpha 0 left out); points as round as the lists'
// smoothed points.
#pragma once

#include "scene/gl_es.h"

// Attribute locations every program has.
enum { SHADER_POSITION = 0, SHADER_TEXCOORD = 1 };
enum ShaderKind { SHADER_TEXTURE, SHADER_FLAT, SHADER_POINT, SHADER_COUNT };

struct ShaderProgram {
    GLuint program;
    GLint rows;       // vec4[4]: the rows of projection x modelview
    GLint colour;     // vec4: the flat colour (flat and point)
    GLint alpha_test; // float: 1 discards fragments of alpha 0
    GLint sampler;    // the texture unit (texture)
    GLint point_size; // float (point)
};

// Compiles and links the program of kind in the current context; fatal
// with the compiler's log when it fails.
void shader_make(ShaderProgram *shader, ShaderKind kind);
void shader_free(ShaderProgram *shader);
