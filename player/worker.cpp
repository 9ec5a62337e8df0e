// Overlapped steps: one worker thread with a GLX context of its own that
// shares the window's display lists.
#include "player/worker.h"

#include <GL/glx.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <pthread.h>

#include "lib/diag.h"
#include "player/input.h"
#include "player/scene.h"

bool one_thread = false;

// Offsets in the worker's block of lists: pair p holds its skeleton at
// 2p + PAIR_SKELETON and its shape at 2p + PAIR_SHAPE.
enum { PAIR_SKELETON = 0, PAIR_SHAPE = 1, PAIR_LISTS = 4 };

// What a prepared step changes in the records besides what skel_deform
// rebuilds from it: the transition and the limbs' pose angles.
struct MotionSnapshot {
    int32_t SlerpStep;
    Quaternion *AQuaternionList;
    Quaternion *BQuaternionList;
    Quaternion *ItrpQuaternionList;
    LimbAngle *PoseAngleList;
    int32_t LimbCount;
};

// Plain POSIX threads: nothing here has a destructor, so a process that
// ends from anywhere (a fatal report within a step included) runs none
// against a thread still at work.
static pthread_mutex_t worker_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t worker_wake = PTHREAD_COND_INITIALIZER; // to the worker: a job, or quit
static pthread_cond_t worker_done = PTHREAD_COND_INITIALIZER; // to the main thread: ready, or job done

static struct {
    pthread_t thread;
    bool started;                 // the thread runs
    bool unavailable;             // no shared context: steps on the main thread
    bool ready;                   // the thread has tried to make its context current
    bool current;                 // and it succeeded
    bool job;                     // a step is prepared or being prepared
    bool job_done;
    bool quit;
    StepState state;   // the prepared step's motion, pose and message
    int front;         // the pair on screen
    GLuint pairs;      // first of the worker's PAIR_LISTS lists
    Display *display;
    GLXContext context;
    GLXPbuffer pbuffer; // the worker's drawable; 0 when it uses the window's
    GLXDrawable drawable;
    MotionSnapshot snapshot;
} w;

static void *worker_main(void *)
{
    pthread_mutex_lock(&worker_lock);
    w.current = glXMakeContextCurrent(w.display, w.drawable, w.drawable, w.context);
    w.ready = true;
    pthread_cond_broadcast(&worker_done);
    if (!w.current) {
        pthread_mutex_unlock(&worker_lock);
        return nullptr;
    }
    for (;;) {
        while (!w.quit && !(w.job && !w.job_done)) pthread_cond_wait(&worker_wake, &worker_lock);
        if (w.quit) break;
        StepState state = w.state;
        const GLuint back = w.pairs + 2 * (1 - w.front);
        pthread_mutex_unlock(&worker_lock);
        step_advance(&state, back + PAIR_SKELETON, back + PAIR_SHAPE);
        // Lists compiled in one context are complete for another once the
        // commands have finished.
        glFinish();
        pthread_mutex_lock(&worker_lock);
        w.state = state;
        w.job_done = true;
        pthread_cond_broadcast(&worker_done);
    }
    pthread_mutex_unlock(&worker_lock);
    glXMakeContextCurrent(w.display, None, None, nullptr);
    return nullptr;
}

static void worker_release(void);

static void *snapshot_alloc(size_t bytes)
{
    void *p = malloc(bytes ? bytes : 1);
    FATAL_IF(!p, "malloc(%u) failed", (unsigned)bytes);
    return p;
}

static void unavailable(const char *why)
{
    fprintf(stderr, "overlapped steps unavailable (%s): every step on the main thread\n", why);
    w.unavailable = true;
}

// The worker's context on the window's frame-buffer configuration, sharing
// the current (window's) context's lists, current on a 1 x 1 pbuffer of its
// own, or on the window itself where the configuration has no pbuffers.
static bool worker_start(void)
{
    w.display = glXGetCurrentDisplay();
    GLXContext shared = glXGetCurrentContext();
    if (!w.display || !shared) {
        unavailable("no current context");
        return false;
    }
    int screen = 0, id = 0, count = 0;
    glXQueryContext(w.display, shared, GLX_SCREEN, &screen);
    glXQueryContext(w.display, shared, GLX_FBCONFIG_ID, &id);
    const int wanted[] = {GLX_FBCONFIG_ID, id, None};
    GLXFBConfig *configs = glXChooseFBConfig(w.display, screen, wanted, &count);
    if (!configs || count < 1) {
        if (configs) XFree(configs);
        unavailable("no frame-buffer configuration");
        return false;
    }
    GLXFBConfig config = configs[0];
    XFree(configs);
    w.context = glXCreateNewContext(w.display, config, GLX_RGBA_TYPE, shared, True);
    if (!w.context) {
        unavailable("no shared context");
        return false;
    }
    int types = 0;
    glXGetFBConfigAttrib(w.display, config, GLX_DRAWABLE_TYPE, &types);
    w.pbuffer = 0;
    if (types & GLX_PBUFFER_BIT) {
        const int size[] = {GLX_PBUFFER_WIDTH, 1, GLX_PBUFFER_HEIGHT, 1, None};
        w.pbuffer = glXCreatePbuffer(w.display, config, size);
    }
    w.drawable = w.pbuffer ? w.pbuffer : glXGetCurrentDrawable();

    const int32_t limbs = sktr->skel->LimbCount;
    w.snapshot.LimbCount = limbs;
    w.snapshot.AQuaternionList = (Quaternion *)snapshot_alloc((size_t)limbs * sizeof(Quaternion));
    w.snapshot.BQuaternionList = (Quaternion *)snapshot_alloc((size_t)limbs * sizeof(Quaternion));
    w.snapshot.ItrpQuaternionList = (Quaternion *)snapshot_alloc((size_t)limbs * sizeof(Quaternion));
    w.snapshot.PoseAngleList = (LimbAngle *)snapshot_alloc((size_t)limbs * sizeof(LimbAngle));
    w.pairs = glGenLists(PAIR_LISTS);
    w.front = 0;
    w.job = w.job_done = w.quit = w.ready = w.current = false;

    if (pthread_create(&w.thread, nullptr, worker_main, nullptr) != 0) {
        worker_release();
        unavailable("no thread");
        return false;
    }
    w.started = true;
    static bool registered = false;
    if (!registered) {
        atexit(worker_stop);
        registered = true;
    }
    pthread_mutex_lock(&worker_lock);
    while (!w.ready) pthread_cond_wait(&worker_done, &worker_lock);
    pthread_mutex_unlock(&worker_lock);
    if (!w.current) {
        worker_stop();
        unavailable("the shared context cannot be made current");
        return false;
    }
    return true;
}

static void snapshot_take(void)
{
    MotionSnapshot &s = w.snapshot;
    const size_t rotations = (size_t)s.LimbCount * sizeof(Quaternion);
    s.SlerpStep = sktr->SlerpStep;
    memcpy(s.AQuaternionList, sktr->AQuaternionList, rotations);
    memcpy(s.BQuaternionList, sktr->BQuaternionList, rotations);
    memcpy(s.ItrpQuaternionList, sktr->ItrpQuaternionList, rotations);
    for (int32_t i = 0; i < s.LimbCount; i++) s.PoseAngleList[i] = sktr->skel->LimbList[i].PoseAngle;
}

// The records as the step on screen left them: the transition put back and
// the limb points and vertices rebuilt from it.
static void snapshot_restore(void)
{
    const MotionSnapshot &s = w.snapshot;
    const size_t rotations = (size_t)s.LimbCount * sizeof(Quaternion);
    sktr->SlerpStep = s.SlerpStep;
    memcpy(sktr->AQuaternionList, s.AQuaternionList, rotations);
    memcpy(sktr->BQuaternionList, s.BQuaternionList, rotations);
    memcpy(sktr->ItrpQuaternionList, s.ItrpQuaternionList, rotations);
    for (int32_t i = 0; i < s.LimbCount; i++) sktr->skel->LimbList[i].PoseAngle = s.PoseAngleList[i];
    skel_deform(sktr, retr, sntr);
}

// Starts preparing the step after the one on screen into the back pair.
static void job_start(void)
{
    snapshot_take();
    pthread_mutex_lock(&worker_lock);
    w.state = step_state();
    w.job = true;
    w.job_done = false;
    pthread_cond_broadcast(&worker_wake);
    pthread_mutex_unlock(&worker_lock);
}

static void job_wait(void)
{
    pthread_mutex_lock(&worker_lock);
    while (!w.job_done) pthread_cond_wait(&worker_done, &worker_lock);
    pthread_mutex_unlock(&worker_lock);
}

// The back pair goes on screen: the window's two lists call it now.
static void pairs_swap(void)
{
    w.front = 1 - w.front;
    const GLuint front = w.pairs + 2 * w.front;
    glNewList(list_base + LIST_SKELETON, GL_COMPILE);
    glCallList(front + PAIR_SKELETON);
    glEndList();
    glNewList(list_base + LIST_SHAPE, GL_COMPILE);
    glCallList(front + PAIR_SHAPE);
    glEndList();
}

bool worker_step(void)
{
    if (one_thread || w.unavailable) return false;
    if (!w.started && !worker_start()) return false;
    if (!w.job) job_start();
    job_wait();
    pairs_swap();
    w.job = false;
    step_commit(&w.state);
    if (play_idle) job_start();
    return true;
}

void worker_discard(void)
{
    if (!w.started || !w.job) return;
    job_wait();
    w.job = false;
    snapshot_restore();
}

void worker_key(unsigned char key)
{
    switch (key) {
    // These leave what the next step reads alone; q and Esc end the
    // process, whose exit joins the worker.
    case 27: case 'q':
    case '0': case '9': case 'a': case 'b': case 'f': case 'h': case 'm': case 'o': case 'r': case 's':
    case 'v': case 'w': case 'x': case 'z':
        return;
    default:
        worker_discard();
    }
}

void worker_stop(void)
{
    if (!w.started) return;
    // A fatal report from within the worker's step ends the process on
    // the worker's own thread, which cannot join itself.
    if (pthread_equal(pthread_self(), w.thread)) return;
    pthread_mutex_lock(&worker_lock);
    w.quit = true;
    pthread_cond_broadcast(&worker_wake);
    pthread_mutex_unlock(&worker_lock);
    pthread_join(w.thread, nullptr);
    w.started = false;
    w.job = false;
    worker_release();
}

// The context, pbuffer, lists and snapshot of a worker that is not running.
static void worker_release(void)
{
    if (glXGetCurrentContext()) glDeleteLists(w.pairs, PAIR_LISTS);
    glXDestroyContext(w.display, w.context);
    if (w.pbuffer) glXDestroyPbuffer(w.display, w.pbuffer);
    free(w.snapshot.AQuaternionList);
    free(w.snapshot.BQuaternionList);
    free(w.snapshot.ItrpQuaternionList);
    free(w.snapshot.PoseAngleList);
    w.snapshot = MotionSnapshot();
    w.context = nullptr;
    w.pbuffer = 0;
}
