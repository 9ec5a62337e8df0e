// The renderer's pictures as library functions: several scenes drawn at
// once in one process, each on its own thread in its own offscreen context,
// give the pictures talvo_render gives for the same command lines.
#include <gtest/gtest.h>

#include <pthread.h>

#include <string>
#include <vector>

#include "tests/render/render_run.h"
#include "tools/render/offscreen.h"
#include "tools/render/render_options.h"
#include "tools/render/render_scene.h"

struct Drawing {
    const RenderJob *job;
    Picture picture;
    std::string error;
    bool drawn;
};

static void *draw_job(void *argument)
{
    Drawing *drawing = (Drawing *)argument;
    Offscreen offscreen;
    if (!offscreen_open(&offscreen, drawing->job->width, drawing->job->height, &drawing->error)) return nullptr;
    Render render;
    render_load(&render, drawing->job);
    render_setup(&render);
    drawing->drawn = render_picture(&render, &drawing->picture, &drawing->error);
    render_free(&render);
    offscreen_close(&offscreen);
    return nullptr;
}

// The command line parsed as talvo_render parses it (getopt's state is
// the process's: parsed on this thread, before the others start).
static RenderOptions parsed(const std::vector<std::string> &words)
{
    std::vector<char *> argv = {(char *)"talvo_render"};
    for (const std::string &w : words) argv.push_back((char *)w.c_str());
    argv.push_back(nullptr);
    RenderOptions options;
    render_parse((int)argv.size() - 1, argv.data(), &options);
    return options;
}

TEST(Threads, ScenesDrawnAtOnceInTheirOwnContextsGiveTheCommandsPictures)
{
    const std::string dir = test_dir();
    const std::string bed = dir + "other.bed";
    const std::vector<std::vector<std::string>> lines = {
        {bed, "-m", "WAVE", "--pose", "1", "--size", "160x120", "-o", "a.png"},
        {bed, "-m", "STAND_2", "--pose", "1", "--step", "2", "--turn", "z=30", "--size", "160x120", "-o", "b.png"},
        {bed, "--frame", "7", "--layers", "shape,skeleton", "--size", "120x160", "-k", "-o", "c.png"},
    };
    std::vector<RenderOptions> options;
    for (const auto &words : lines) options.push_back(parsed(words));
    std::vector<Drawing> jobs(options.size());
    std::vector<pthread_t> threads(jobs.size());
    for (size_t i = 0; i < jobs.size(); i++) {
        jobs[i] = Drawing{&options[i].job, {}, "", false};
        ASSERT_EQ(pthread_create(&threads[i], nullptr, draw_job, &jobs[i]), 0);
    }
    for (pthread_t t : threads) pthread_join(t, nullptr);

    for (size_t i = 0; i < jobs.size(); i++) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(jobs[i].drawn) << jobs[i].error;
        std::string args;
        for (const std::string &w : lines[i]) args += " " + w;
        Outcome run = render(dir, args);
        ASSERT_EQ(run.status, 0) << run.err;
        Image image;
        ASSERT_TRUE(png_load(dir + lines[i].back(), &image));
        ASSERT_EQ(image.width, jobs[i].picture.width);
        ASSERT_EQ(image.height, jobs[i].picture.height);
        // The command writes RGB (an opaque background): the colours alone.
        Image drawn;
        drawn.width = jobs[i].picture.width;
        drawn.height = jobs[i].picture.height;
        drawn.rgba = jobs[i].picture.rgba;
        EXPECT_EQ(rgb_differences(image, drawn), 0) << "the same pixels as talvo_render:" << args;
    }
}
