// The overlapped steps' workers give back every GLX context and pbuffer
// they make when they stop. A context left behind is memory of the X
// server's and the driver's that no leak checker of this process sees, so
// the workers' calls are counted here (the binary wraps them at link time;
// GLUT's own window context is made inside its library and not counted).
#include <gtest/gtest.h>

#include <GL/glx.h>

#include "player/input.h"
#include "player/viewer.h"
#include "player/worker.h"
#include "scene/scene.h"
#include "tests/x11/viewer_fixture.h"

// Made less given back, as the workers' threads see them.
static int live_contexts, live_pbuffers;

extern "C" GLXContext __real_glXCreateNewContext(Display *display, GLXFBConfig config, int type, GLXContext share,
                                                 Bool direct);
extern "C" GLXContext __wrap_glXCreateNewContext(Display *display, GLXFBConfig config, int type, GLXContext share,
                                                 Bool direct)
{
    GLXContext context = __real_glXCreateNewContext(display, config, type, share, direct);
    if (context) __atomic_fetch_add(&live_contexts, 1, __ATOMIC_RELAXED);
    return context;
}

extern "C" void __real_glXDestroyContext(Display *display, GLXContext context);
extern "C" void __wrap_glXDestroyContext(Display *display, GLXContext context)
{
    __atomic_fetch_sub(&live_contexts, 1, __ATOMIC_RELAXED);
    __real_glXDestroyContext(display, context);
}

extern "C" GLXPbuffer __real_glXCreatePbuffer(Display *display, GLXFBConfig config, const int *attributes);
extern "C" GLXPbuffer __wrap_glXCreatePbuffer(Display *display, GLXFBConfig config, const int *attributes)
{
    GLXPbuffer pbuffer = __real_glXCreatePbuffer(display, config, attributes);
    if (pbuffer) __atomic_fetch_add(&live_pbuffers, 1, __ATOMIC_RELAXED);
    return pbuffer;
}

extern "C" void __real_glXDestroyPbuffer(Display *display, GLXPbuffer pbuffer);
extern "C" void __wrap_glXDestroyPbuffer(Display *display, GLXPbuffer pbuffer)
{
    __atomic_fetch_sub(&live_pbuffers, 1, __ATOMIC_RELAXED);
    __real_glXDestroyPbuffer(display, pbuffer);
}

// Play on for a few steps (the workers start), then the workers stopped as
// a restart or the viewer's exit stops them; twice, as play may start them
// again after a stop.
TEST(OverlappedSteps, WorkersGiveBackTheirContexts)
{
    viewer_restart();
    worker_stop(test_viewer()->workers);
    ASSERT_EQ(live_contexts, 0) << "contexts left by an earlier test";
    ASSERT_EQ(live_pbuffers, 0);
    test_scene()->schedule.step_rate = 0.0; // -r 0: the idle callback steps
    test_options()->one_thread = false;
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        testing::internal::CaptureStderr();
        keyboard('p', 0, 0);
        for (int i = 0; i < 3; i++) idle();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the workers' contexts were made";
        EXPECT_GT(live_contexts, 1) << "a context for each worker";
        keyboard('p', 0, 0);
        worker_stop(test_viewer()->workers);
        EXPECT_EQ(live_contexts, 0) << "contexts the stopped workers kept";
        EXPECT_EQ(live_pbuffers, 0) << "pbuffers the stopped workers kept";
    }
}
