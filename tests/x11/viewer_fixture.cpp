// The in-process viewer and the feedback read-back.
#include "tests/x11/viewer_fixture.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include "player/entry.h"
#include "player/input.h"
#include "player/overlay.h"
#include "player/viewer.h"
#include "player/worker.h"
#include "scene/draw.h"
#include "scene/heap.h"
#include "scene/options.h"
#include "tests/fixture.h"
#include "tests/x11/character.h"
#include "write/demo_figure.h"

// Runs the viewer inside the test process and turns what it draws into data that tests can
// compare. viewer_restart builds a new viewer, loads a character and sets up the scene, while the
// window and its GL context are made once and carry over. The accessors follow the latest viewer,
// so a restart has to come before them. Drawing is read back either as pixels of the back buffer
// or as primitives, by replaying a display list in feedback mode.
int bind_texture_calls = 0;

// With the linker's --wrap option, calls to glBindTexture arrive at the __wrap_ function, and the
// __real_ name reaches the library's own.
extern "C" void __real_glBindTexture(GLenum target, GLuint texture);
extern "C" void __wrap_glBindTexture(GLenum target, GLuint texture)
{
    // The overlapped steps' workers compile shape lists too.
    __atomic_fetch_add(&bind_texture_calls, 1, __ATOMIC_RELAXED);
    __real_glBindTexture(target, texture);
}

// Each restart's viewer lives to the process's end, as the records of a
// start-up do in the viewer: tests hold pointers into them, and put their
// own lists (textures of a hand-made shape) into the scene.
static Viewer *current = nullptr;

// Null until the first viewer_restart.
Viewer *test_viewer(void)
{
    return current;
}

Scene *test_scene(void)
{
    return &test_viewer()->scene;
}

Options *test_options(void)
{
    return &test_viewer()->options;
}

std::string test_status_text(void)
{
    char text[512];
    status_text(test_scene(), text, sizeof text);
    return text;
}

Viewer *viewer_restart(const std::string &bed_file, bool draw_buffers)
{
    static bool window_open = false;
    static std::string test_bed;
    // The test character is written on the first call only, even if that call names another
    // description.
    if (test_bed.empty()) {
        write_character(fixture_dir());
        test_bed = fixture_dir() + "other.bed";
    }
    // The old viewer's workers are reached through current, so they are stopped before it moves
    // on.
    if (current) worker_stop(current->workers);
    current = new Viewer;
    Viewer *viewer = current;
    viewer_init(viewer);
    const std::string bed = bed_file.empty() ? test_bed : bed_file;
    // The option needs its own copy, as bed ends with this function.
    viewer->options.bed_path = strdup(bed.c_str());
    viewer->options.draw_buffers = draw_buffers;

    player_load(viewer);
    player_choose_motion(viewer);
    if (!window_open) {
        heap_keep_blocks(); // as the viewer's main does first
        testing::internal::CaptureStdout(); // the help text
        player_open_window(viewer, "player_tests");
        testing::internal::GetCapturedStdout();
        window_open = true;
    }
    // After the window: the workers' exit handler must run before GLUT's.
    viewer_attach(viewer);
    // The alpha test belongs to the GL context, which outlives each viewer, so a test that left it
    // on would affect the next.
    if (glIsEnabled(GL_ALPHA_TEST)) glDisable(GL_ALPHA_TEST);
    player_setup_scene(viewer);
    return viewer;
}

// Hands the path back through a pointer because the ASSERT macros need a function returning void.
// The path is set before the early return, so it is also given when the files exist already.
void demo_bed(int stress_triangles, std::string *bed)
{
    const std::string dir = fixture_dir() + "demo" + std::to_string(stress_triangles) + "/";
    *bed = dir + "kep.bed";
    if (access(bed->c_str(), F_OK) == 0) return;
    // Static: the records are large for a stack.
    static DemoCharacter dc;
    // The static record is used again for another count, so what the last build left is cleared
    // first.
    dc = DemoCharacter();
    demo_build(&dc, stress_triangles);
    ASSERT_EQ(system(("mkdir -p " + dir).c_str()), 0);
    ASSERT_TRUE(demo_write(dir, dc));
}

static const double FEEDBACK_RANGE = 1000.0;

std::vector<uint8_t> scene_pixels(void)
{
    overlay_draw(test_viewer());
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    std::vector<uint8_t> pixels((size_t)viewport[2] * viewport[3] * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(viewport[0], viewport[1], viewport[2], viewport[3], GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

std::vector<DrawnPrimitive> drawn_primitives(GLuint list)
{
    // A triangle takes a token, a count and 3 * 11 floats, 35 in all, so there is room for 1872 of
    // them.
    static GLfloat buffer[1 << 16];
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(-FEEDBACK_RANGE, FEEDBACK_RANGE, -FEEDBACK_RANGE, FEEDBACK_RANGE, -FEEDBACK_RANGE, FEEDBACK_RANGE);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // With the identity here, only transforms inside the list itself move its vertices. Both
    // matrices are pushed first and popped after the replay, so the viewer's own come back.
    glLoadIdentity();
    glFeedbackBuffer(sizeof buffer / sizeof buffer[0], GL_3D_COLOR_TEXTURE, buffer);
    glRenderMode(GL_FEEDBACK);
    glCallList(list);
    // Leaving feedback mode returns the number of floats written, not of primitives.
    GLint count = glRenderMode(GL_RENDER);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();

    // A vertex: window x, y, z; colour r, g, b, a; texture s, t, r, q.
    auto vertex = [&](const GLfloat *v) {
        DrawnVertex d;
        // Undoes the viewport and projection: in a viewport 800 wide starting at 0, x = 500 lands
        // at 600, and 600 / 400 - 1 = 0.5 gives 500 again.
        d.position.x = (float)(((v[0] - viewport[0]) / (viewport[2] / 2.0) - 1.0) * FEEDBACK_RANGE);
        d.position.y = (float)(((v[1] - viewport[1]) / (viewport[3] / 2.0) - 1.0) * FEEDBACK_RANGE);
        // glOrtho flips z, hence the minus sign: z = 500 is stored as depth 0.25, and -(0.5 - 1) *
        // 1000 = 500.
        d.position.z = (float)(-(v[2] * 2.0 - 1.0) * FEEDBACK_RANGE);
        memcpy(d.colour, v + 3, sizeof d.colour);
        d.texcoord[0] = v[7] / v[10];
        d.texcoord[1] = v[8] / v[10];
        return d;
    };
    const int VERTEX_FLOATS = 11;
    std::vector<DrawnPrimitive> drawn;
    // The loop has no step of its own, since records differ in length; each case moves i past what
    // it reads.
    for (GLint i = 0; i < count;) {
        GLint token = (GLint)buffer[i++];
        DrawnPrimitive primitive;
        int vertices = 0;
        switch (token) {
        case GL_POINT_TOKEN: primitive.kind = GL_POINTS; vertices = 1; break;
        case GL_LINE_TOKEN:
        case GL_LINE_RESET_TOKEN: primitive.kind = GL_LINES; vertices = 2; break;
        case GL_POLYGON_TOKEN: primitive.kind = GL_POLYGON; vertices = (int)buffer[i++]; break;
        case GL_BITMAP_TOKEN:
        case GL_DRAW_PIXEL_TOKEN:
        case GL_COPY_PIXEL_TOKEN: i += VERTEX_FLOATS; continue;
        case GL_PASS_THROUGH_TOKEN: i += 1; continue;
        // The length of an unknown record can't be told, so reading stops with the primitives
        // found so far.
        default: ADD_FAILURE() << "feedback token " << token; return drawn;
        }
        for (int k = 0; k < vertices; k++, i += VERTEX_FLOATS) primitive.vertices.push_back(vertex(buffer + i));
        drawn.push_back(primitive);
    }
    return drawn;
}

RealTransform *shape_transform(Real *real, const std::vector<Vec3> &vertices)
{
    // The extra element keeps the request above zero bytes for an empty list.
    Vertex *stored = (Vertex *)calloc(vertices.size() + 1, sizeof(Vertex));
    for (size_t v = 0; v < vertices.size(); v++)
        stored[v] = {(int32_t)lroundf(vertices[v].x), (int32_t)lroundf(vertices[v].y), (int32_t)lroundf(vertices[v].z)};
    real->VertexCount = (int32_t)vertices.size();
    real->VertexList = stored;
    return real_init(real);
}
