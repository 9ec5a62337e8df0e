// The offscreen context.
#include "tools/render/offscreen.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <stdio.h>
#include <string.h>

#include <vector>

// Opens a windowless OpenGL or OpenGL ES 2 context on EGL and reads its picture back. The opener
// walks the EGL devices, then the surfaceless platform, and hands each display to one routine that
// builds config, context and pbuffer and makes them current; the first to succeed fills the
// Offscreen. Reading and closing act on the calling thread's current context, so both belong on
// the thread that opened it.
static std::string egl_error(const char *what)
{
    char text[96];
    snprintf(text, sizeof text, "%s failed (EGL error 0x%04x)", what, (unsigned)eglGetError());
    return text;
}

// A display that initialises and gives a context and a pbuffer of the size,
// made current; on failure everything of it is released again.
static bool display_try(Offscreen *o, EGLDisplay candidate, int width, int height, bool es2, std::string *error)
{
    // Returns with error untouched, so the caller keeps the reason of an earlier candidate, or its
    // default.
    if (candidate == EGL_NO_DISPLAY) return false;
    if (!eglInitialize(candidate, nullptr, nullptr)) {
        *error = egl_error("eglInitialize");
        return false;
    }
    // Desktop OpenGL, not OpenGL ES: display lists and the fixed pipeline.
    const EGLint config_attribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                     es2 ? EGL_OPENGL_ES2_BIT : EGL_OPENGL_BIT,
                                     EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                                     EGL_DEPTH_SIZE, 24, EGL_NONE};
    EGLConfig config;
    EGLint count = 0;
    // The API bound here is per-thread state that eglCreateContext reads below, so the bind must
    // come first. eglChooseConfig can succeed with no match, hence the test of count.
    if (!eglBindAPI(es2 ? EGL_OPENGL_ES_API : EGL_OPENGL_API) || !eglChooseConfig(candidate, config_attribs, &config, 1, &count) ||
        count < 1) {
        *error = "no RGBA pbuffer configuration with a depth buffer for desktop OpenGL";
        return false;
    }
    const EGLint compat_attribs[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                     EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
    const EGLint es2_attribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLContext made = eglCreateContext(candidate, config, EGL_NO_CONTEXT, es2 ? es2_attribs : compat_attribs);
    // An EGL before 1.5 without the profile attribute gives a legacy context
    // when asked for none.
    if (made == EGL_NO_CONTEXT && !es2) made = eglCreateContext(candidate, config, EGL_NO_CONTEXT, nullptr);
    if (made == EGL_NO_CONTEXT) {
        *error = egl_error("eglCreateContext");
        return false;
    }
    const EGLint surface_attribs[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    EGLSurface pbuffer = eglCreatePbufferSurface(candidate, config, surface_attribs);
    // The error text is made before the clean-up, because each further EGL call replaces the code
    // eglGetError returns.
    if (pbuffer == EGL_NO_SURFACE || !eglMakeCurrent(candidate, pbuffer, pbuffer, made)) {
        *error = egl_error(pbuffer == EGL_NO_SURFACE ? "eglCreatePbufferSurface" : "eglMakeCurrent");
        if (pbuffer != EGL_NO_SURFACE) eglDestroySurface(candidate, pbuffer);
        eglDestroyContext(candidate, made);
        return false;
    }
    // Nothing is stored in o until every step has succeeded, so a failed candidate leaves it as it
    // was for the next one.
    o->display = candidate;
    o->context = made;
    o->surface = pbuffer;
    o->width = width;
    o->height = height;
    return true;
}

// Matches a whole name in a space-separated list: "EGL_EXT_a" is not found in "EGL_EXT_ab", and
// the search goes on from the next character. A null list has no names.
static bool has_extension(const char *list, const char *name)
{
    if (!list) return false;
    size_t n = strlen(name);
    for (const char *p = strstr(list, name); p; p = strstr(p + 1, name))
        if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
    return false;
}

bool offscreen_open(Offscreen *o, int width, int height, std::string *error)
{
    return offscreen_open_api(o, width, height, false, error);
}

bool offscreen_open_api(Offscreen *o, int width, int height, bool es2, std::string *error)
{
    // Without a display this asks for the client extensions; an EGL that lacks them returns null,
    // which has_extension takes as none.
    const char *client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    auto get_display = (PFNEGLGETPLATFORMDISPLAYEXTPROC)eglGetProcAddress("eglGetPlatformDisplayEXT");
    if (!get_display) {
        *error = "EGL has no eglGetPlatformDisplayEXT";
        return false;
    }
    // Stands only if no candidate gets as far as a failing step; otherwise the last failure's text
    // replaces it.
    std::string reason = "no EGL platform without a window system";
    auto query_devices = (PFNEGLQUERYDEVICESEXTPROC)eglGetProcAddress("eglQueryDevicesEXT");
    if (has_extension(client, "EGL_EXT_platform_device") && query_devices) {
        EGLDeviceEXT devices[16];
        EGLint count = 0;
        if (query_devices(16, devices, &count)) {
            for (EGLint i = 0; i < count; i++) {
                if (display_try(o, get_display(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr), width, height, es2, &reason)) {
                    o->platform = "device";
                    return true;
                }
            }
        }
    }
    if (has_extension(client, "EGL_MESA_platform_surfaceless") &&
        display_try(o, get_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr), width, height,
                    es2, &reason)) {
        o->platform = "surfaceless";
        return true;
    }
    *error = reason;
    return false;
}

void offscreen_read(const Offscreen *o, uint8_t *rgba)
{
    size_t row = (size_t)o->width * 4;
    std::vector<uint8_t> bottom_up(row * o->height);
    glFinish();
    // Rows are packed without padding to match row: at an alignment of 8, a width of 3 would take
    // 16 bytes a row, not 12, and overrun the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, o->width, o->height, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
    // OpenGL's first row is the bottom one, so the rows are reversed: with a height of 3, row 0 of
    // rgba comes from row 2.
    for (int y = 0; y < o->height; y++) memcpy(rgba + row * y, bottom_up.data() + row * (o->height - 1 - y), row);
}

void offscreen_close(Offscreen *o)
{
    // A null display means never opened or already closed, so a second close does nothing.
    if (!o->display) return;
    // A context still current is only marked for deletion, so it is released from the thread
    // before being destroyed.
    eglMakeCurrent(o->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroySurface(o->display, o->surface);
    eglDestroyContext(o->display, o->context);
    eglReleaseThread();
    *o = Offscreen();
}
