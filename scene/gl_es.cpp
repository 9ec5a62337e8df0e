// What differs between OpenGL ES 2 and a desktop context.
#include "scene/gl_es.h"

#include <string.h>

// Shader preambles and point state both branch on this answer, read from the current context's
// version string on each call.
bool gl_es_context(void)
{
    if (TALVO_GL_ES_ONLY) return true;
    const char *version = (const char *)glGetString(GL_VERSION);
    // A null string, as without a current context, counts as desktop.
    return version && strncmp(version, "OpenGL ES", 9) == 0;
}

const char *gl_es_preamble(bool fragment)
{
    if (!gl_es_context()) return "#version 120\n#define highp\n#define mediump\n#define lowp\n";
    if (!fragment) return "#version 100\nprecision highp float;\n";
    // OpenGL ES 2 makes highp optional in fragment shaders, hence the mediump fallback.
    return "#version 100\n#ifdef GL_FRAGMENT_PRECISION_HIGH\nprecision highp float;\n#else\n"
           "precision mediump float;\n#endif\n";
}

void gl_es_begin(void)
{
#if !TALVO_GL_ES_ONLY
    if (gl_es_context()) return;
    // Without this a desktop context ignores the gl_PointSize a vertex shader writes.
    glEnable(GL_VERTEX_PROGRAM_POINT_SIZE);
    glEnable(GL_POINT_SPRITE);
#endif
}
