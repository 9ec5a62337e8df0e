// Overlapped steps: WORKER_COUNT threads, each with a GLX context of its
// own that shares the window's display lists.
//
// The main thread makes the steps ahead of the picture (the motion step and
// the deformation, a fraction of a millisecond) on its own copy of what a
// step changes, the vertices into a buffer of the step's job; the workers
// compile the jobs' lists, which is what takes the time, side by side. A job
// taken for the picture copies its state into sktr and retr, so the records
// always describe the step on screen and no worker ever touches them.
#include "player/worker.h"

#include <GL/glx.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "lib/diag.h"
#include "player/input.h"
#include "player/scene.h"
#include "player/shape.h"

bool one_thread = false;

// Two compilations side by side take about as long as one alone (Mesa,
// llvmpipe), so two workers halve a step's share of the compile time.
enum { WORKER_COUNT = 2, PAIR_COUNT = WORKER_COUNT + 1 };
// Offsets in the block of pairs: pair p holds its skeleton at 2p and its
// shape at 2p + 1; one is on screen, the others belong to jobs.
enum { PAIR_SKELETON = 0, PAIR_SHAPE = 1 };

// What a step changes in the skeleton transform: the transition, the posed
// rotations and limb points, and the limbs' pose angles.
struct MotionState {
    int32_t SlerpStep;
    Quaternion *AQuaternionList;
    Quaternion *BQuaternionList;
    Quaternion *ItrpQuaternionList;
    Quaternion *TempQuaternionList;
    Vec3 *LimbListS;
    Vec3 *LimbListE;
    Limb *LimbList;
};

// One step ahead of the picture: its pose state, the records as it leaves
// them, and the pair its lists go into.
struct Job {
    StepState state;
    MotionState motion;
    Vec3 *VertexList;
    SkelTransform skeleton; // copies of the records pointing at the job's lists
    RealTransform shape;
    int pair;
    bool done;
};

// Plain POSIX threads: nothing here has a destructor, so a process that
// ends from anywhere (a fatal report within a step, on the main thread)
// runs none against a thread still at work.
static pthread_mutex_t worker_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t worker_wake = PTHREAD_COND_INITIALIZER; // to the workers: a job, or quit
static pthread_cond_t worker_done = PTHREAD_COND_INITIALIZER; // to the main thread: ready, or a job done

static struct {
    bool started;     // the threads run
    bool unavailable; // no shared context: steps on the main thread
    bool quit;
    int ready;   // workers that have tried to make their context current
    int current; // and succeeded
    pthread_t threads[WORKER_COUNT];
    int thread_count;
    GLXContext contexts[WORKER_COUNT];
    GLXPbuffer pbuffers[WORKER_COUNT]; // 0 where a worker uses the window
    GLXDrawable drawables[WORKER_COUNT];
    Display *display;

    // Jobs in the order of their steps: count of them from first (the
    // oldest, the next on screen), the first claimed ones taken by workers.
    Job jobs[WORKER_COUNT];
    int first, count, claimed;
    int front;    // the pair on screen
    GLuint pairs; // first of the 2 x PAIR_COUNT lists

    // The motion ahead of the picture, after the newest job.
    SkelTransform ahead;
    Skeleton ahead_skeleton;
    MotionState ahead_motion;
    RealTransform ahead_shape;
    StepState ahead_state;
} w;

static void *worker_main(void *argument)
{
    const int index = (int)(intptr_t)argument;
    const bool current =
        glXMakeContextCurrent(w.display, w.drawables[index], w.drawables[index], w.contexts[index]);
    pthread_mutex_lock(&worker_lock);
    w.ready++;
    w.current += current;
    pthread_cond_broadcast(&worker_done);
    if (!current) {
        pthread_mutex_unlock(&worker_lock);
        return nullptr;
    }
    for (;;) {
        while (!w.quit && w.claimed >= w.count) pthread_cond_wait(&worker_wake, &worker_lock);
        if (w.quit) break;
        Job *job = &w.jobs[(w.first + w.claimed) % WORKER_COUNT];
        w.claimed++;
        pthread_mutex_unlock(&worker_lock);
        const GLuint pair = w.pairs + 2 * (GLuint)job->pair;
        shape_list(pair + PAIR_SHAPE, &job->shape);
        skeleton_list(pair + PAIR_SKELETON, &job->skeleton);
        // Lists compiled in one context are complete for another once the
        // commands have finished.
        glFinish();
        pthread_mutex_lock(&worker_lock);
        job->done = true;
        pthread_cond_broadcast(&worker_done);
    }
    pthread_mutex_unlock(&worker_lock);
    glXMakeContextCurrent(w.display, None, None, nullptr);
    return nullptr;
}

static void *list_alloc(size_t bytes)
{
    void *p = calloc(1, bytes ? bytes : 1);
    FATAL_IF(!p, "malloc(%u) failed", (unsigned)bytes);
    return p;
}

static void motion_alloc(MotionState *m, int32_t limbs)
{
    const size_t rotations = (size_t)limbs * sizeof(Quaternion), points = (size_t)limbs * sizeof(Vec3);
    m->AQuaternionList = (Quaternion *)list_alloc(rotations);
    m->BQuaternionList = (Quaternion *)list_alloc(rotations);
    m->ItrpQuaternionList = (Quaternion *)list_alloc(rotations);
    m->TempQuaternionList = (Quaternion *)list_alloc(rotations);
    m->LimbListS = (Vec3 *)list_alloc(points);
    m->LimbListE = (Vec3 *)list_alloc(points);
    m->LimbList = (Limb *)list_alloc((size_t)limbs * sizeof(Limb));
}

static void motion_free(MotionState *m)
{
    free(m->AQuaternionList);
    free(m->BQuaternionList);
    free(m->ItrpQuaternionList);
    free(m->TempQuaternionList);
    free(m->LimbListS);
    free(m->LimbListE);
    free(m->LimbList);
    *m = MotionState();
}

// Copies the lists a step reads and changes between the step's own copy and
// the skeleton's, into the copy or back to the skeleton: both ways copy the
// same lists.
static void motion_copy(const MotionState *m, const SkelTransform *s, bool to_skeleton)
{
    const int32_t limbs = s->skel->LimbCount;
    const size_t rotations = (size_t)limbs * sizeof(Quaternion), points = (size_t)limbs * sizeof(Vec3);
    const struct {
        void *own, *skel;
        size_t bytes;
    } lists[] = {
        {m->AQuaternionList, s->AQuaternionList, rotations},
        {m->BQuaternionList, s->BQuaternionList, rotations},
        {m->ItrpQuaternionList, s->ItrpQuaternionList, rotations},
        {m->TempQuaternionList, s->TempQuaternionList, rotations},
        {m->LimbListS, s->LimbListS, points},
        {m->LimbListE, s->LimbListE, points},
        {m->LimbList, s->skel->LimbList, (size_t)limbs * sizeof(Limb)},
    };
    for (const auto &list : lists) {
        if (to_skeleton) memcpy(list.skel, list.own, list.bytes);
        else memcpy(list.own, list.skel, list.bytes);
    }
}

static void motion_get(MotionState *m, const SkelTransform *s)
{
    m->SlerpStep = s->SlerpStep;
    motion_copy(m, s, false);
}

static void motion_put(const MotionState *m, SkelTransform *s)
{
    s->SlerpStep = m->SlerpStep;
    motion_copy(m, s, true);
}

static void unavailable(const char *why)
{
    fprintf(stderr, "overlapped steps unavailable (%s): every step on the main thread\n", why);
    w.unavailable = true;
}

// The contexts, pbuffers, lists and buffers of workers that are not running.
static void worker_release(void)
{
    for (int i = 0; i < WORKER_COUNT; i++) {
        if (w.contexts[i]) glXDestroyContext(w.display, w.contexts[i]);
        if (w.pbuffers[i]) glXDestroyPbuffer(w.display, w.pbuffers[i]);
        w.contexts[i] = nullptr;
        w.pbuffers[i] = 0;
        motion_free(&w.jobs[i].motion);
        free(w.jobs[i].VertexList);
        w.jobs[i].VertexList = nullptr;
    }
    if (w.pairs && glXGetCurrentContext()) glDeleteLists(w.pairs, 2 * PAIR_COUNT);
    w.pairs = 0;
    motion_free(&w.ahead_motion);
}

// The workers' contexts on the window's frame-buffer configuration, sharing
// the current (window's) context's lists, each current on a 1 x 1 pbuffer
// of its own, or on the window where the configuration has no pbuffers.
static bool contexts_make(void)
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
    int types = 0;
    glXGetFBConfigAttrib(w.display, config, GLX_DRAWABLE_TYPE, &types);
    for (int i = 0; i < WORKER_COUNT; i++) {
        w.contexts[i] = glXCreateNewContext(w.display, config, GLX_RGBA_TYPE, shared, True);
        if (!w.contexts[i]) {
            worker_release();
            unavailable("no shared context");
            return false;
        }
        if (types & GLX_PBUFFER_BIT) {
            const int size[] = {GLX_PBUFFER_WIDTH, 1, GLX_PBUFFER_HEIGHT, 1, None};
            w.pbuffers[i] = glXCreatePbuffer(w.display, config, size);
        }
        w.drawables[i] = w.pbuffers[i] ? w.pbuffers[i] : glXGetCurrentDrawable();
    }
    return true;
}

static bool worker_start(void)
{
    if (!contexts_make()) return false;
    const int32_t limbs = sktr->skel->LimbCount;
    const size_t vertices = (size_t)retr->real->VertexCount * sizeof(Vec3);
    // The deformation rewrites every vertex the binding names; the buffers
    // start as the working vertices so that they are whole whatever it names.
    for (int i = 0; i < WORKER_COUNT; i++) {
        motion_alloc(&w.jobs[i].motion, limbs);
        w.jobs[i].VertexList = (Vec3 *)list_alloc(vertices);
        memcpy(w.jobs[i].VertexList, retr->VertexList, vertices);
    }
    motion_alloc(&w.ahead_motion, limbs);
    w.pairs = glGenLists(2 * PAIR_COUNT);
    w.front = 0;
    w.first = w.count = w.claimed = 0;
    w.quit = false;
    w.ready = w.current = 0;

    w.thread_count = 0;
    while (w.thread_count < WORKER_COUNT &&
           pthread_create(&w.threads[w.thread_count], nullptr, worker_main, (void *)(intptr_t)w.thread_count) == 0)
        w.thread_count++;
    const int threads = w.thread_count;
    pthread_mutex_lock(&worker_lock);
    while (w.ready < threads) pthread_cond_wait(&worker_done, &worker_lock);
    pthread_mutex_unlock(&worker_lock);
    w.started = true;
    static bool registered = false;
    if (!registered) {
        atexit(worker_stop);
        registered = true;
    }
    if (threads < WORKER_COUNT || w.current < WORKER_COUNT) {
        worker_stop();
        unavailable(threads < WORKER_COUNT ? "no thread" : "a shared context cannot be made current");
        return false;
    }
    return true;
}

// The motion ahead of the picture starts again from the records.
static void ahead_reset(void)
{
    MotionState &m = w.ahead_motion;
    motion_get(&m, sktr);
    w.ahead = *sktr;
    w.ahead_skeleton = *sktr->skel;
    w.ahead_skeleton.LimbList = m.LimbList;
    w.ahead.skel = &w.ahead_skeleton;
    w.ahead.AQuaternionList = m.AQuaternionList;
    w.ahead.BQuaternionList = m.BQuaternionList;
    w.ahead.ItrpQuaternionList = m.ItrpQuaternionList;
    w.ahead.TempQuaternionList = m.TempQuaternionList;
    w.ahead.LimbListS = m.LimbListS;
    w.ahead.LimbListE = m.LimbListE;
    w.ahead_shape = *retr;
    w.ahead_state = step_state();
}

// The step after the newest job (or after the picture) made on the main
// thread into a new job, whose lists a worker then compiles.
static void job_add(void)
{
    if (w.count == 0) ahead_reset();
    Job &job = w.jobs[(w.first + w.count) % WORKER_COUNT];
    w.ahead_shape.VertexList = job.VertexList;
    step_records(&w.ahead_state, &w.ahead, &w.ahead_shape);
    job.state = w.ahead_state;
    motion_get(&job.motion, &w.ahead);
    job.skeleton = w.ahead;
    job.skeleton.LimbListS = job.motion.LimbListS;
    job.skeleton.LimbListE = job.motion.LimbListE;
    job.shape = w.ahead_shape;
    job.pair = (w.front + 1 + w.count) % PAIR_COUNT;
    pthread_mutex_lock(&worker_lock);
    job.done = false;
    w.count++;
    pthread_cond_broadcast(&worker_wake);
    pthread_mutex_unlock(&worker_lock);
}

// Waits for the oldest job and takes it out of the queue.
static Job *job_take(void)
{
    pthread_mutex_lock(&worker_lock);
    Job *job = &w.jobs[w.first];
    while (!job->done) pthread_cond_wait(&worker_done, &worker_lock);
    w.first = (w.first + 1) % WORKER_COUNT;
    w.count--;
    w.claimed--;
    pthread_mutex_unlock(&worker_lock);
    return job;
}

// The job's pair goes on screen: the window's two lists call it now.
static void pair_show(int pair)
{
    w.front = pair;
    const GLuint front = w.pairs + 2 * (GLuint)pair;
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
    if (w.count == 0) job_add();
    Job *job = job_take();
    pair_show(job->pair);
    motion_put(&job->motion, sktr);
    // The job's vertices become the working ones, and the old working list
    // the job's buffer for a later step: every buffer holds the vertices the
    // deformation leaves alone, so a swap does what a copy would.
    Vec3 *shown = job->VertexList;
    job->VertexList = retr->VertexList;
    retr->VertexList = shown;
    step_commit(&job->state);
    if (play_idle)
        while (w.count < WORKER_COUNT) job_add();
    return true;
}

void worker_discard(void)
{
    // The records already hold the step on screen; the jobs only go.
    while (w.started && w.count > 0) job_take();
}

void worker_key(unsigned char key)
{
    switch (key) {
    // These leave what the next step reads alone; q and Esc end the
    // process, whose exit joins the workers.
    case 27: case 'q':
    case '0': case '9': case 'a': case 'b': case 'f': case 'h': case 'm': case 'o': case 'r': case 's':
    case 'v': case 'w': case 'x': case 'z':
    // The view, the status line, the PNG screenshot and the playing rate.
    case 'i': case 'k': case 'W': case '+': case '-':
        return;
    default:
        worker_discard();
    }
}

void worker_stop(void)
{
    if (!w.started) return;
    worker_discard();
    pthread_mutex_lock(&worker_lock);
    w.quit = true;
    pthread_cond_broadcast(&worker_wake);
    pthread_mutex_unlock(&worker_lock);
    for (int i = 0; i < w.thread_count; i++) pthread_join(w.threads[i], nullptr);
    w.started = false;
    worker_release();
}
