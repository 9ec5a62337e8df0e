// The buffers' shaders.
#include "scene/shaders.h"

#include <stdio.h>

#include "lib/diag.h"

// The position as the fixed pipeline computes it: each coordinate one row
// of projection x modelview dotted with (x, y, z, 1).
static const char VERTEX[] = "uniform vec4 rows[4];\n"
                             "uniform float point_size;\n"
                             "attribute vec3 position;\n"
                             "attribute vec2 texcoord;\n"
                             "varying vec2 coord;\n"
                             "void main()\n"
                             "{\n"
                             "    vec4 p = vec4(position, 1.0);\n"
                             "    gl_Position = vec4(dot(rows[0], p), dot(rows[1], p), dot(rows[2], p), dot(rows[3], p));\n"
                             "    coord = texcoord;\n"
                             "    gl_PointSize = point_size;\n"
                             "}\n";

// TEXTURE, FLAT or POINT is defined before it.
static const char FRAGMENT[] = "uniform sampler2D sampler;\n"
                               "uniform vec4 colour;\n"
                               "uniform float alpha_test;\n"
                               "varying vec2 coord;\n"
                               "void main()\n"
                               "{\n"
                               "#ifdef TEXTURE\n"
                               "    vec4 c = texture2D(sampler, coord);\n"
                               "#else\n"
                               "    vec4 c = colour;\n"
                               "#endif\n"
                               "#ifdef POINT\n"
                               // The pixels whose middles lie within the point's
                               // radius, as the lists' smoothed points of size 2.
                               "    vec2 d = 2.0 * gl_PointCoord - vec2(1.0);\n"
                               "    if (dot(d, d) > 1.0) discard;\n"
                               "#endif\n"
                               "    if (alpha_test > 0.5 && c.a == 0.0) discard;\n"
                               "    gl_FragColor = c;\n"
                               "}\n";

// Joins three strings into one source in this order: the preamble for the shader's type, the
// define, the body. The define has to come before the body, whose #ifdef lines are resolved as the
// compiler reads down.
static GLuint shader_compile(GLenum type, const char *define, const char *body)
{
    const char *parts[3] = {gl_es_preamble(type == GL_FRAGMENT_SHADER), define, body};
    GLuint shader = glCreateShader(type);
    // The null lengths make OpenGL read each part up to its NUL, so an empty define adds nothing.
    glShaderSource(shader, 3, parts, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        // Filled only on failure; a log longer than 1023 characters is cut to fit, still ending in
        // a NUL.
        char log[1024] = "";
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        FATAL_IF(!ok, "shader compile failed: %s", log);
    }
    return shader;
}

void shader_make(ShaderProgram *shader, ShaderKind kind)
{
    // Indexed by ShaderKind, so the order must follow the enum: SHADER_POINT is 2 and picks the
    // POINT line. FRAGMENT tests only TEXTURE and POINT; a flat program gets its colour through
    // the #else branch, as a point program does.
    static const char *const defines[SHADER_COUNT] = {"#define TEXTURE 1\n", "#define FLAT 1\n", "#define POINT 1\n"};
    GLuint vertex = shader_compile(GL_VERTEX_SHADER, "", VERTEX);
    GLuint fragment = shader_compile(GL_FRAGMENT_SHADER, defines[kind], FRAGMENT);
    GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    // Attribute locations take effect at the next link, so both binds must stay ahead of
    // glLinkProgram. Fixed numbers let one vertex attribute layout serve every kind of program.
    glBindAttribLocation(program, SHADER_POSITION, "position");
    glBindAttribLocation(program, SHADER_TEXCOORD, "texcoord");
    glLinkProgram(program);
    // While attached, the shaders are only marked for deletion; OpenGL frees them when the program
    // itself is deleted.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[1024] = "";
        glGetProgramInfoLog(program, sizeof log, nullptr, log);
        FATAL_IF(!ok, "shader link failed: %s", log);
    }
    shader->program = program;
    // A uniform the linked program does not use gives -1, such as sampler in a flat program or
    // colour in a textured one; glUniform calls silently ignore that location.
    shader->rows = glGetUniformLocation(program, "rows");
    shader->colour = glGetUniformLocation(program, "colour");
    shader->alpha_test = glGetUniformLocation(program, "alpha_test");
    shader->sampler = glGetUniformLocation(program, "sampler");
    shader->point_size = glGetUniformLocation(program, "point_size");
}

void shader_free(ShaderProgram *shader)
{
    // Needs the context the program was made in, and a record either zeroed or filled by
    // shader_make. Zeroing it afterwards makes a second call do nothing.
    if (shader->program) glDeleteProgram(shader->program);
    *shader = ShaderProgram();
}
