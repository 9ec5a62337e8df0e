// The few lines in which OpenGL ES 2 (EGL's ES2 contexts, WebGL) and a
// desktop OpenGL 2 context differ for the buffers' code: the headers and
// how the functions come (declared by the ES2 headers; on a desktop, the
// dispatch library exports OpenGL 2's functions and its header declares
// them on request), the shaders' first lines (scene/shaders.cpp) and the
// state only a desktop context has (gl_es_begin).
#pragma once

#if defined(__EMSCRIPTEN__) || defined(TALVO_GLES2)
#include <GLES2/gl2.h>
#define TALVO_GL_ES_ONLY 1
#else
#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/gl.h>
#include <GL/glext.h>
#define TALVO_GL_ES_ONLY 0
#endif
// OpenGL 1.1's fixed pipeline, display lists and GLU, which the list
// back-end and the window's overlays draw with: on the desktop, not where
// OpenGL ES is all there is (the page), whose scene draws through buffers.
#define TALVO_GL_LISTS (!TALVO_GL_ES_ONLY)

// True when the current context is OpenGL ES (its version string says so).
bool gl_es_context(void);
// The first lines of a shader of the buffers for the current context:
// "#version 100" and the precision for OpenGL ES, "#version 110" and
// empty precision words for a desktop context.
const char *gl_es_preamble(bool fragment);
// The desktop context's switches that OpenGL ES has on always: the point
// size from the vertex shader and point sprites' coordinates. Nothing on
// OpenGL ES.
void gl_es_begin(void);
