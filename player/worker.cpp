// Overlapped steps: WORKER_COUNT threads, each with a GLX context of its
// own that shares the window's display lists.
//
// The main thread makes the steps ahead of the picture (the motion step and
// the deformation, a fraction of a millisecond), each on the instance of its
// job, seeded with what a step reads from the step before; the workers
// compile the jobs' lists, which is what takes the time, side by side. A job
// taken for the picture trades instances with the scene: its instance
// becomes the scene's, so that the scene's always describes the step on
// screen and no worker ever touches it, and the one it replaces goes to the
// job, for a later step to be made on.
#include "player/worker.h"

#include <GL/glx.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "lib/diag.h"
#include "scene/draw.h"
#include "scene/keys.h"
#include "scene/picture.h"
#include "scene/scene.h"
#include "scene/shape.h"
#include "scene/step.h"

// Two compilations side by side take about as long as one alone (Mesa,
// llvmpipe), so two workers halve a step's share of the compile time.
enum { WORKER_COUNT = 2, PAIR_COUNT = WORKER_COUNT + 1 };
// Offsets in the block of pairs: pair p holds its skeleton at 2p and its
// shape at 2p + 1; one is on screen, the others belong to jobs.
enum { PAIR_SKELETON = 0, PAIR_SHAPE = 1 };

// One step ahead of the picture: its pose cursor, the instance as it leaves
// it, and the pair its lists go into.
struct Job {
    StepState state;
    Pose *pose;
    int pair;
    bool done;
};

// Plain POSIX threads: nothing here has a destructor, so a process that
// ends from anywhere (a fatal report within a step, on the main thread)
// runs none against a thread still at work.
struct Workers {
    pthread_mutex_t lock;
    pthread_cond_t wake; // to the workers: a job, or quit
    pthread_cond_t done; // to the main thread: ready, or a job done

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
    const Scene *scene; // its textures, for the shape lists

    // Jobs in the order of their steps: count of them from first (the
    // oldest, the next on screen), the first claimed ones taken by workers.
    Job jobs[WORKER_COUNT];
    int first, count, claimed;
    int front;    // the pair on screen
    GLuint pairs; // first of the 2 x PAIR_COUNT lists
};

// A worker thread and its index.
struct WorkerStart {
    Workers *w;
    int index;
};

static void *worker_main(void *argument)
{
    WorkerStart *start = (WorkerStart *)argument;
    Workers *w = start->w;
    const int index = start->index;
    free(start);
    const bool current =
        glXMakeContextCurrent(w->display, w->drawables[index], w->drawables[index], w->contexts[index]);
    pthread_mutex_lock(&w->lock);
    w->ready++;
    w->current += current;
    pthread_cond_broadcast(&w->done);
    if (!current) {
        pthread_mutex_unlock(&w->lock);
        return nullptr;
    }
    for (;;) {
        while (!w->quit && w->claimed >= w->count) pthread_cond_wait(&w->wake, &w->lock);
        if (w->quit) break;
        Job *job = &w->jobs[(w->first + w->claimed) % WORKER_COUNT];
        w->claimed++;
        pthread_mutex_unlock(&w->lock);
        const GLuint pair = w->pairs + 2 * (GLuint)job->pair;
        shape_list_picture(w->scene, pair + PAIR_SHAPE, &w->scene->picture->shape, job->pose->VertexList);
        skeleton_list(pair + PAIR_SKELETON, job->pose);
        // Lists compiled in one context are complete for another once the
        // commands have finished.
        glFinish();
        pthread_mutex_lock(&w->lock);
        job->done = true;
        pthread_cond_broadcast(&w->done);
    }
    pthread_mutex_unlock(&w->lock);
    glXMakeContextCurrent(w->display, None, None, nullptr);
    return nullptr;
}

static void *list_alloc(size_t bytes)
{
    void *p = calloc(1, bytes ? bytes : 1);
    FATAL_IF(!p, "malloc(%u) failed", (unsigned)bytes);
    return p;
}

Workers *worker_create(void)
{
    Workers *w = (Workers *)list_alloc(sizeof(Workers));
    pthread_mutex_init(&w->lock, nullptr);
    pthread_cond_init(&w->wake, nullptr);
    pthread_cond_init(&w->done, nullptr);
    return w;
}

static void unavailable(Workers *w, const char *why)
{
    fprintf(stderr, "overlapped steps unavailable (%s): every step on the main thread\n", why);
    w->unavailable = true;
}

// The contexts, pbuffers, lists and buffers of workers that are not running.
static void worker_release(Workers *w)
{
    for (int i = 0; i < WORKER_COUNT; i++) {
        if (w->contexts[i]) glXDestroyContext(w->display, w->contexts[i]);
        if (w->pbuffers[i]) glXDestroyPbuffer(w->display, w->pbuffers[i]);
        w->contexts[i] = nullptr;
        w->pbuffers[i] = 0;
        pose_free(w->jobs[i].pose);
        w->jobs[i].pose = nullptr;
    }
    if (w->pairs && glXGetCurrentContext()) glDeleteLists(w->pairs, 2 * PAIR_COUNT);
    w->pairs = 0;
}

// The workers' contexts on the window's frame-buffer configuration, sharing
// the current (window's) context's lists, each current on a 1 x 1 pbuffer
// of its own, or on the window where the configuration has no pbuffers.
static bool contexts_make(Workers *w)
{
    w->display = glXGetCurrentDisplay();
    GLXContext shared = glXGetCurrentContext();
    if (!w->display || !shared) {
        unavailable(w, "no current context");
        return false;
    }
    int screen = 0, id = 0, count = 0;
    glXQueryContext(w->display, shared, GLX_SCREEN, &screen);
    glXQueryContext(w->display, shared, GLX_FBCONFIG_ID, &id);
    const int wanted[] = {GLX_FBCONFIG_ID, id, None};
    GLXFBConfig *configs = glXChooseFBConfig(w->display, screen, wanted, &count);
    if (!configs || count < 1) {
        if (configs) XFree(configs);
        unavailable(w, "no frame-buffer configuration");
        return false;
    }
    GLXFBConfig config = configs[0];
    XFree(configs);
    int types = 0;
    glXGetFBConfigAttrib(w->display, config, GLX_DRAWABLE_TYPE, &types);
    for (int i = 0; i < WORKER_COUNT; i++) {
        w->contexts[i] = glXCreateNewContext(w->display, config, GLX_RGBA_TYPE, shared, True);
        if (!w->contexts[i]) {
            worker_release(w);
            unavailable(w, "no shared context");
            return false;
        }
        if (types & GLX_PBUFFER_BIT) {
            const int size[] = {GLX_PBUFFER_WIDTH, 1, GLX_PBUFFER_HEIGHT, 1, None};
            w->pbuffers[i] = glXCreatePbuffer(w->display, config, size);
        }
        w->drawables[i] = w->pbuffers[i] ? w->pbuffers[i] : glXGetCurrentDrawable();
    }
    return true;
}

static bool worker_start(Workers *w, const Scene *scene)
{
    if (!contexts_make(w)) return false;
    for (int i = 0; i < WORKER_COUNT; i++) w->jobs[i].pose = pose_clone(scene->instance);
    w->scene = scene;
    w->pairs = glGenLists(2 * PAIR_COUNT);
    w->front = 0;
    w->first = w->count = w->claimed = 0;
    w->quit = false;
    w->ready = w->current = 0;

    w->thread_count = 0;
    while (w->thread_count < WORKER_COUNT) {
        WorkerStart *start = (WorkerStart *)list_alloc(sizeof(WorkerStart));
        *start = WorkerStart{w, w->thread_count};
        if (pthread_create(&w->threads[w->thread_count], nullptr, worker_main, start) != 0) {
            free(start);
            break;
        }
        w->thread_count++;
    }
    const int threads = w->thread_count;
    pthread_mutex_lock(&w->lock);
    while (w->ready < threads) pthread_cond_wait(&w->done, &w->lock);
    pthread_mutex_unlock(&w->lock);
    w->started = true;
    if (threads < WORKER_COUNT || w->current < WORKER_COUNT) {
        worker_stop(w);
        unavailable(w, threads < WORKER_COUNT ? "no thread" : "a shared context cannot be made current");
        return false;
    }
    return true;
}

// The step after the newest job (or after the picture) made on the main
// thread into a new job, whose lists a worker then compiles. The newest
// job's instance is only read meanwhile, by its worker as well.
static void job_add(Workers *w, const Scene *scene)
{
    Job &job = w->jobs[(w->first + w->count) % WORKER_COUNT];
    if (w->count == 0) {
        job.state = step_state(scene);
        pose_seed(job.pose, scene->instance);
    } else {
        const Job &newest = w->jobs[(w->first + w->count - 1) % WORKER_COUNT];
        job.state = newest.state;
        pose_seed(job.pose, newest.pose);
    }
    step_records(scene, &job.state, job.pose);
    job.pair = (w->front + 1 + w->count) % PAIR_COUNT;
    pthread_mutex_lock(&w->lock);
    job.done = false;
    w->count++;
    pthread_cond_broadcast(&w->wake);
    pthread_mutex_unlock(&w->lock);
}

// Waits for the oldest job and takes it out of the queue.
static Job *job_take(Workers *w)
{
    pthread_mutex_lock(&w->lock);
    Job *job = &w->jobs[w->first];
    while (!job->done) pthread_cond_wait(&w->done, &w->lock);
    w->first = (w->first + 1) % WORKER_COUNT;
    w->count--;
    w->claimed--;
    pthread_mutex_unlock(&w->lock);
    return job;
}

// The job's pair goes on screen: the window's two lists call it now.
static void pair_show(Workers *w, const Scene *scene, int pair)
{
    w->front = pair;
    const GLuint front = w->pairs + 2 * (GLuint)pair;
    glNewList(scene->list_base + LIST_SKELETON, GL_COMPILE);
    glCallList(front + PAIR_SKELETON);
    glEndList();
    glNewList(scene->list_base + LIST_SHAPE, GL_COMPILE);
    glCallList(front + PAIR_SHAPE);
    glEndList();
}

bool worker_step(Workers *w, Scene *scene)
{
    if (w->unavailable) return false;
    if (!w->started && !worker_start(w, scene)) return false;
    if (w->count == 0) job_add(w, scene);
    Job *job = job_take(w);
    pair_show(w, scene, job->pair);
    Pose *shown = job->pose;
    job->pose = scene->instance;
    scene->instance = shown;
    step_commit(scene, &job->state);
    if (scene->play)
        while (w->count < WORKER_COUNT) job_add(w, scene);
    return true;
}

void worker_discard(Workers *w)
{
    // The records already hold the step on screen; the jobs only go.
    while (w && w->started && w->count > 0) job_take(w);
}

void worker_key(Workers *w, int key)
{
    // q and Esc keep them too: they end the process, whose exit joins the
    // workers.
    const KeyEntry *entry = key_find(key);
    if (entry && entry->keeps_steps) return;
    worker_discard(w);
}

void worker_stop(Workers *w)
{
    if (!w || !w->started) return;
    worker_discard(w);
    pthread_mutex_lock(&w->lock);
    w->quit = true;
    pthread_cond_broadcast(&w->wake);
    pthread_mutex_unlock(&w->lock);
    for (int i = 0; i < w->thread_count; i++) pthread_join(w->threads[i], nullptr);
    w->started = false;
    worker_release(w);
}
