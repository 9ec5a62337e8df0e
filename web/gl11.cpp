// The scene's OpenGL 1.1 calls on WebGL: the few fixed-function calls the
// scene makes (matrices, glBegin / glEnd, textures, the alpha test, display
// lists), carried out with one shader program and vertex buffers.
//
// A display list keeps its state changes and its vertices, the primitives
// turned into triangles, lines and points; glCallList replays it with the
// matrices current then. Quads are split as the desktop renderer splits
// them (a quad a, b, c, d into a, b, d and b, c, d; a quad strip's quad into
// c, a, d and a, b, d), so the triangles are the viewer's. Vertices given
// outside a list are drawn at glEnd. Everything else (the texture
// environment, the shade model, the polygon mode) is the one setting the
// scene makes, taken as fixed: texels replace the colour, flat shading of
// primitives that have one colour, filled polygons.
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

// WebGL itself, under the names Emscripten gives it beside the plain ones
// (which this file defines).
extern "C" {
void emscripten_glEnable(GLenum cap);
void emscripten_glDisable(GLenum cap);
void emscripten_glBlendFunc(GLenum sfactor, GLenum dfactor);
void emscripten_glDepthFunc(GLenum func);
void emscripten_glClearDepthf(GLfloat depth);
void emscripten_glClearColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a);
void emscripten_glClear(GLbitfield mask);
void emscripten_glViewport(GLint x, GLint y, GLsizei width, GLsizei height);
void emscripten_glGenTextures(GLsizei n, GLuint *textures);
void emscripten_glDeleteTextures(GLsizei n, const GLuint *textures);
void emscripten_glBindTexture(GLenum target, GLuint texture);
void emscripten_glTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height,
                             GLint border, GLenum format, GLenum type, const void *pixels);
void emscripten_glTexParameteri(GLenum target, GLenum pname, GLint param);
void emscripten_glPixelStorei(GLenum pname, GLint param);
const GLubyte *emscripten_glGetString(GLenum name);
void emscripten_glGetFloatv(GLenum pname, GLfloat *params);
GLuint emscripten_glCreateShader(GLenum type);
void emscripten_glShaderSource(GLuint shader, GLsizei count, const GLchar *const *string, const GLint *length);
void emscripten_glCompileShader(GLuint shader);
GLuint emscripten_glCreateProgram(void);
void emscripten_glAttachShader(GLuint program, GLuint shader);
void emscripten_glBindAttribLocation(GLuint program, GLuint index, const GLchar *name);
void emscripten_glLinkProgram(GLuint program);
void emscripten_glUseProgram(GLuint program);
GLint emscripten_glGetUniformLocation(GLuint program, const GLchar *name);
void emscripten_glUniform1i(GLint location, GLint v0);
void emscripten_glUniform1f(GLint location, GLfloat v0);
void emscripten_glUniformMatrix4fv(GLint location, GLsizei count, GLboolean transpose, const GLfloat *value);
void emscripten_glGenBuffers(GLsizei n, GLuint *buffers);
void emscripten_glDeleteBuffers(GLsizei n, const GLuint *buffers);
void emscripten_glBindBuffer(GLenum target, GLuint buffer);
void emscripten_glBufferData(GLenum target, GLsizeiptr size, const void *data, GLenum usage);
void emscripten_glEnableVertexAttribArray(GLuint index);
void emscripten_glVertexAttribPointer(GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride,
                                      const void *pointer);
void emscripten_glDrawArrays(GLenum mode, GLint first, GLsizei count);
}

namespace {
// One vertex as the shader takes it: position, texel coordinates, colour.
struct ListVertex {
    float x, y, z;
    float u, v;
    uint8_t rgba[4];
};

enum CommandKind { COMMAND_ENABLE, COMMAND_DISABLE, COMMAND_BIND, COMMAND_POINT_SIZE, COMMAND_DRAW };

struct Command {
    CommandKind kind;
    GLenum value;    // the capability, the texture, or the draw's mode
    float size;      // the point size
    int first, count; // the draw's vertices
};

struct List {
    std::vector<Command> commands;
    std::vector<ListVertex> vertices;
    GLuint buffer = 0;    // the vertices, uploaded at the first replay after a compile
    bool uploaded = false;
};

enum { ATTRIBUTE_POSITION, ATTRIBUTE_TEXEL, ATTRIBUTE_COLOUR };

// The state the fixed-function calls set: the matrices, the switches the
// shader reads, the primitive being given and the list being compiled.
struct FixedState {
    float matrices[2][16]; // the modelview and the projection, column-major
    int matrix_mode = 0;   // 0 modelview, 1 projection
    bool texture = false, alpha_test = false;
    float point_size = 1.0f;
    float texel[2] = {0.0f, 0.0f};
    uint8_t colour[4] = {255, 255, 255, 255};
    GLenum begun = 0;                   // the glBegin mode, 0 outside glBegin / glEnd
    std::vector<ListVertex> primitive; // the vertices given since glBegin
    std::vector<List *> lists;          // by name - 1
    List *compiling = nullptr;          // glNewList's, until glEndList
    List immediate;                     // what is drawn at glEnd outside a list
    GLuint program = 0;
    GLint u_matrix = -1, u_texture = -1, u_alpha_test = -1, u_point_size = -1,
          u_sampler = -1;
};

FixedState fixed = [] {
    FixedState s;
    for (float(&m)[16] : s.matrices) {
        memset(m, 0, sizeof m);
        m[0] = m[5] = m[10] = m[15] = 1.0f;
    }
    return s;
}();

const char VERTEX_SHADER[] = "attribute vec3 position;\n"
                             "attribute vec2 texel;\n"
                             "attribute vec4 colour;\n"
                             "uniform mat4 matrix;\n"
                             "uniform float point_size;\n"
                             "varying vec2 v_texel;\n"
                             "varying vec4 v_colour;\n"
                             "void main() {\n"
                             "  v_texel = texel;\n"
                             "  v_colour = colour;\n"
                             "  gl_PointSize = point_size;\n"
                             "  gl_Position = matrix * vec4(position, 1.0);\n"
                             "}\n";
const char FRAGMENT_SHADER[] = "precision highp float;\n"
                               "uniform bool textured;\n"
                               "uniform bool alpha_test;\n"
                               "uniform sampler2D sampler;\n"
                               "varying vec2 v_texel;\n"
                               "varying vec4 v_colour;\n"
                               "void main() {\n"
                               "  vec4 c = textured ? texture2D(sampler, v_texel) : v_colour;\n"
                               "  if (alpha_test && c.a == 0.0) discard;\n"
                               "  gl_FragColor = c;\n"
                               "}\n";
} // namespace

static GLuint compile_shader(GLenum type, const char *text)
{
    GLuint shader = emscripten_glCreateShader(type);
    emscripten_glShaderSource(shader, 1, &text, nullptr);
    emscripten_glCompileShader(shader);
    return shader;
}

// The program, made at the first draw (a context is current by then).
static void program_use(void)
{
    if (!fixed.program) {
        GLuint program = emscripten_glCreateProgram();
        emscripten_glAttachShader(program, compile_shader(GL_VERTEX_SHADER, VERTEX_SHADER));
        emscripten_glAttachShader(program, compile_shader(GL_FRAGMENT_SHADER, FRAGMENT_SHADER));
        emscripten_glBindAttribLocation(program, ATTRIBUTE_POSITION, "position");
        emscripten_glBindAttribLocation(program, ATTRIBUTE_TEXEL, "texel");
        emscripten_glBindAttribLocation(program, ATTRIBUTE_COLOUR, "colour");
        emscripten_glLinkProgram(program);
        fixed.program = program;
        fixed.u_matrix = emscripten_glGetUniformLocation(program, "matrix");
        fixed.u_texture = emscripten_glGetUniformLocation(program, "textured");
        fixed.u_alpha_test = emscripten_glGetUniformLocation(program, "alpha_test");
        fixed.u_point_size = emscripten_glGetUniformLocation(program, "point_size");
        fixed.u_sampler = emscripten_glGetUniformLocation(program, "sampler");
    }
    emscripten_glUseProgram(fixed.program);
}

// out = a x b, column-major, summed in the order the desktop library sums.
static void matrix_multiply(float *out, const float *a, const float *b)
{
    float product[16];
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            product[j * 4 + i] = a[i] * b[j * 4] + a[4 + i] * b[j * 4 + 1] + a[8 + i] * b[j * 4 + 2] +
                                 a[12 + i] * b[j * 4 + 3];
    memcpy(out, product, sizeof product);
}

static float *current_matrix(void)
{
    return fixed.matrices[fixed.matrix_mode];
}

static void matrix_apply(const float *m)
{
    matrix_multiply(current_matrix(), current_matrix(), m);
}

// The switches a draw reads, at the draw.
static void draw_arrays(const Command *command)
{
    float matrix[16];
    matrix_multiply(matrix, fixed.matrices[1], fixed.matrices[0]);
    emscripten_glUniformMatrix4fv(fixed.u_matrix, 1, GL_FALSE, matrix);
    emscripten_glUniform1i(fixed.u_texture, fixed.texture);
    emscripten_glUniform1i(fixed.u_alpha_test, fixed.alpha_test);
    emscripten_glUniform1f(fixed.u_point_size, fixed.point_size);
    emscripten_glUniform1i(fixed.u_sampler, 0);
    emscripten_glDrawArrays(command->value, command->first, command->count);
}

static void set_capability(GLenum cap, bool on)
{
    switch (cap) {
    case GL_TEXTURE_2D: fixed.texture = on; return;
    case GL_ALPHA_TEST: fixed.alpha_test = on; return;
    case GL_POINT_SMOOTH: return; // WebGL's points are squares
    default: on ? emscripten_glEnable(cap) : emscripten_glDisable(cap);
    }
}

static void list_replay(List *list)
{
    if (list->commands.empty()) return;
    program_use();
    if (!list->buffer) emscripten_glGenBuffers(1, &list->buffer);
    emscripten_glBindBuffer(GL_ARRAY_BUFFER, list->buffer);
    if (!list->uploaded) {
        emscripten_glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(list->vertices.size() * sizeof(ListVertex)),
                                list->vertices.data(), GL_STATIC_DRAW);
        list->uploaded = true;
    }
    const GLsizei stride = sizeof(ListVertex);
    for (GLuint a = ATTRIBUTE_POSITION; a <= ATTRIBUTE_COLOUR; a++) emscripten_glEnableVertexAttribArray(a);
    emscripten_glVertexAttribPointer(ATTRIBUTE_POSITION, 3, GL_FLOAT, GL_FALSE, stride,
                                     (const void *)offsetof(ListVertex, x));
    emscripten_glVertexAttribPointer(ATTRIBUTE_TEXEL, 2, GL_FLOAT, GL_FALSE, stride,
                                     (const void *)offsetof(ListVertex, u));
    emscripten_glVertexAttribPointer(ATTRIBUTE_COLOUR, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                                     (const void *)offsetof(ListVertex, rgba));
    for (const Command &command : list->commands) {
        switch (command.kind) {
        case COMMAND_ENABLE: set_capability(command.value, true); break;
        case COMMAND_DISABLE: set_capability(command.value, false); break;
        case COMMAND_BIND: emscripten_glBindTexture(GL_TEXTURE_2D, command.value); break;
        case COMMAND_POINT_SIZE: fixed.point_size = command.size; break;
        case COMMAND_DRAW: draw_arrays(&command); break;
        }
    }
}

static void list_clear(List *list)
{
    list->commands.clear();
    list->vertices.clear();
    list->uploaded = false;
}

// A state change: into the list being compiled, else carried out now.
static void state_command(CommandKind kind, GLenum value, float size)
{
    if (fixed.compiling) {
        fixed.compiling->commands.push_back(Command{kind, value, size, 0, 0});
        return;
    }
    switch (kind) {
    case COMMAND_ENABLE: set_capability(value, true); break;
    case COMMAND_DISABLE: set_capability(value, false); break;
    case COMMAND_BIND: emscripten_glBindTexture(GL_TEXTURE_2D, value); break;
    case COMMAND_POINT_SIZE: fixed.point_size = size; break;
    case COMMAND_DRAW: break;
    }
}

// The primitive's vertices as triangles, lines or points, into list.
static void primitive_end(List *list)
{
    const std::vector<ListVertex> &p = fixed.primitive;
    std::vector<ListVertex> &out = list->vertices;
    const int first = (int)out.size();
    GLenum mode = GL_TRIANGLES;
    const size_t n = p.size();
    auto triangle = [&](size_t a, size_t b, size_t c) {
        out.push_back(p[a]);
        out.push_back(p[b]);
        out.push_back(p[c]);
    };
    switch (fixed.begun) {
    case GL_TRIANGLES:
        for (size_t i = 0; i + 2 < n; i += 3) triangle(i, i + 1, i + 2);
        break;
    case GL_QUADS:
        for (size_t i = 0; i + 3 < n; i += 4) {
            triangle(i, i + 1, i + 3);
            triangle(i + 1, i + 2, i + 3);
        }
        break;
    case GL_QUAD_STRIP:
        for (size_t i = 0; i + 3 < n; i += 2) {
            triangle(i + 2, i, i + 3);
            triangle(i, i + 1, i + 3);
        }
        break;
    case GL_LINES:
        mode = GL_LINES;
        out.insert(out.end(), p.begin(), p.begin() + (long)(n - n % 2));
        break;
    default:
        mode = GL_POINTS;
        out.insert(out.end(), p.begin(), p.end());
        break;
    }
    const int count = (int)out.size() - first;
    if (count > 0) list->commands.push_back(Command{COMMAND_DRAW, mode, 0.0f, first, count});
}

extern "C" {

void glMatrixMode(GLenum mode)
{
    fixed.matrix_mode = mode == GL_PROJECTION ? 1 : 0;
}

void glLoadIdentity(void)
{
    float *m = current_matrix();
    memset(m, 0, 16 * sizeof *m);
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

void glLoadMatrixf(const GLfloat *m)
{
    memcpy(current_matrix(), m, 16 * sizeof *m);
}

void glMultMatrixf(const GLfloat *m)
{
    matrix_apply(m);
}

void glRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z)
{
    const float length = sqrtf(x * x + y * y + z * z);
    if (length == 0.0f) return;
    x /= length;
    y /= length;
    z /= length;
    const float s = (float)sin(angle * M_PI / 180.0), c = (float)cos(angle * M_PI / 180.0), t = 1.0f - c;
    const float m[16] = {t * x * x + c,     t * x * y + s * z, t * x * z - s * y, 0.0f,
                         t * x * y - s * z, t * y * y + c,     t * y * z + s * x, 0.0f,
                         t * x * z + s * y, t * y * z - s * x, t * z * z + c,     0.0f,
                         0.0f,              0.0f,              0.0f,              1.0f};
    matrix_apply(m);
}

void glScalef(GLfloat x, GLfloat y, GLfloat z)
{
    const float m[16] = {x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1};
    matrix_apply(m);
}

void glTranslatef(GLfloat x, GLfloat y, GLfloat z)
{
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
    matrix_apply(m);
}

void glOrtho(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble near_value, GLdouble far_value)
{
    const float l = (float)left, r = (float)right, b = (float)bottom, t = (float)top, n = (float)near_value,
                f = (float)far_value;
    const float m[16] = {2.0f / (r - l), 0, 0, 0, 0, 2.0f / (t - b), 0, 0, 0, 0, -2.0f / (f - n), 0,
                         -(r + l) / (r - l), -(t + b) / (t - b), -(f + n) / (f - n), 1};
    matrix_apply(m);
}

void glGetFloatv(GLenum name, GLfloat *params)
{
    if (name == GL_MODELVIEW_MATRIX || name == GL_PROJECTION_MATRIX) {
        memcpy(params, fixed.matrices[name == GL_PROJECTION_MATRIX ? 1 : 0], 16 * sizeof *params);
        return;
    }
    emscripten_glGetFloatv(name, params);
}

void glEnable(GLenum cap)
{
    state_command(COMMAND_ENABLE, cap, 0.0f);
}

void glDisable(GLenum cap)
{
    state_command(COMMAND_DISABLE, cap, 0.0f);
}

GLboolean glIsEnabled(GLenum cap)
{
    if (cap == GL_ALPHA_TEST) return fixed.alpha_test;
    if (cap == GL_TEXTURE_2D) return fixed.texture;
    return GL_FALSE;
}

// The one alpha test the scene sets: texels of alpha 0 dropped.
void glAlphaFunc(GLenum, GLclampf) {}
void glShadeModel(GLenum) {}
void glPolygonMode(GLenum, GLenum) {}
void glTexEnvi(GLenum, GLenum, GLint) {}

void glPointSize(GLfloat size)
{
    state_command(COMMAND_POINT_SIZE, 0, size);
}

void glBlendFunc(GLenum sfactor, GLenum dfactor)
{
    emscripten_glBlendFunc(sfactor, dfactor);
}

void glDepthFunc(GLenum func)
{
    emscripten_glDepthFunc(func);
}

void glClearDepth(GLclampd depth)
{
    emscripten_glClearDepthf((GLfloat)depth);
}

void glClearColor(GLclampf r, GLclampf g, GLclampf b, GLclampf a)
{
    emscripten_glClearColor(r, g, b, a);
}

void glClear(GLbitfield mask)
{
    emscripten_glClear(mask);
}

void glViewport(GLint x, GLint y, GLsizei width, GLsizei height)
{
    emscripten_glViewport(x, y, width, height);
}

const GLubyte *glGetString(GLenum name)
{
    return emscripten_glGetString(name);
}

void glGenTextures(GLsizei n, GLuint *textures)
{
    emscripten_glGenTextures(n, textures);
}

void glDeleteTextures(GLsizei n, const GLuint *textures)
{
    emscripten_glDeleteTextures(n, textures);
}

void glBindTexture(GLenum, GLuint texture)
{
    state_command(COMMAND_BIND, texture, 0.0f);
}

void glTexImage2D(GLenum target, GLint level, GLint, GLsizei width, GLsizei height, GLint border, GLenum format,
                  GLenum type, const GLvoid *pixels)
{
    // The desktop's component count 4 is WebGL's GL_RGBA.
    emscripten_glTexImage2D(target, level, GL_RGBA, width, height, border, format, type, pixels);
}

void glTexParameteri(GLenum target, GLenum name, GLint param)
{
    emscripten_glTexParameteri(target, name, param);
}

// WebGL 1 has no row length; the scene sets one only to stretch textures
// (-s), which the page does not offer.
void glPixelStorei(GLenum name, GLint param)
{
    if (name == GL_UNPACK_ALIGNMENT) emscripten_glPixelStorei(name, param);
}

void glColor3ub(GLubyte r, GLubyte g, GLubyte b)
{
    glColor4ub(r, g, b, 255);
}

void glColor4ub(GLubyte r, GLubyte g, GLubyte b, GLubyte a)
{
    const uint8_t colour[4] = {r, g, b, a};
    memcpy(fixed.colour, colour, sizeof colour);
}

void glTexCoord2f(GLfloat s, GLfloat t)
{
    fixed.texel[0] = s;
    fixed.texel[1] = t;
}

void glVertex3f(GLfloat x, GLfloat y, GLfloat z)
{
    ListVertex v = {x, y, z, fixed.texel[0], fixed.texel[1], {0, 0, 0, 0}};
    memcpy(v.rgba, fixed.colour, sizeof v.rgba);
    fixed.primitive.push_back(v);
}

void glVertex3fv(const GLfloat *v)
{
    glVertex3f(v[0], v[1], v[2]);
}

void glBegin(GLenum mode)
{
    fixed.begun = mode;
    fixed.primitive.clear();
}

void glEnd(void)
{
    if (fixed.compiling) {
        primitive_end(fixed.compiling);
    } else {
        list_clear(&fixed.immediate);
        primitive_end(&fixed.immediate);
        list_replay(&fixed.immediate);
    }
    fixed.begun = 0;
}

GLuint glGenLists(GLsizei range)
{
    const GLuint first = (GLuint)fixed.lists.size() + 1;
    for (GLsizei i = 0; i < range; i++) fixed.lists.push_back(new List());
    return first;
}

static List *list_named(GLuint name)
{
    return name >= 1 && name <= fixed.lists.size() ? fixed.lists[name - 1] : nullptr;
}

void glNewList(GLuint name, GLenum)
{
    List *list = list_named(name);
    if (!list) return;
    list_clear(list);
    fixed.compiling = list;
}

void glEndList(void)
{
    fixed.compiling = nullptr;
}

void glCallList(GLuint name)
{
    List *list = list_named(name);
    if (list) list_replay(list);
}

// The names stay taken (the page deletes its lists only to load another
// character, which takes new ones); their memory goes.
void glDeleteLists(GLuint name, GLsizei range)
{
    for (GLsizei i = 0; i < range; i++) {
        List *list = list_named(name + (GLuint)i);
        if (!list) continue;
        list_clear(list);
        list->commands.shrink_to_fit();
        list->vertices.shrink_to_fit();
        if (list->buffer) emscripten_glDeleteBuffers(1, &list->buffer);
        list->buffer = 0;
    }
}

// Stretching textures (-s) is not offered in the page.
GLint gluScaleImage(GLenum, GLint, GLint, GLenum, const void *, GLint, GLint, GLenum, GLvoid *)
{
    return GLU_INVALID_OPERATION;
}

const GLubyte *gluErrorString(GLenum)
{
    return (const GLubyte *)"texture stretching is not available here";
}
}
