// The renderer's library runs a job filled in directly, as the gallery
// fills them: a job the character cannot give comes back as an error, the
// process going on, and the next job is drawn and written as the command
// writes it for the same command line.
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "tests/render/render_run.h"
#include "tools/render/offscreen.h"
#include "tools/render/render_job.h"
#include "tools/render/render_scene.h"

// Loads the job's character, draws the job into file and frees the scene.
static bool run_job(const RenderJob *job, FILE *file, RenderError *error)
{
    Render render;
    render_load(&render, job);
    render_setup(&render);
    bool done = render_run(&render, file, error);
    render_free(&render);
    return done;
}

TEST(Job, ARefusalComesBackAndTheNextJobIsTheCommandsPicture)
{
    const std::string dir = test_dir();
    std::string bed = dir + "other.bed";
    Offscreen offscreen;
    std::string context_error;
    ASSERT_TRUE(offscreen_open(&offscreen, 160, 120, &context_error)) << context_error;

    RenderJob past_the_end;
    past_the_end.viewer.bed_path = &bed[0];
    past_the_end.width = 160;
    past_the_end.height = 120;
    past_the_end.pose = 3;
    FILE *file = tmpfile();
    ASSERT_NE(file, nullptr);
    RenderError error;
    EXPECT_FALSE(run_job(&past_the_end, file, &error));
    EXPECT_EQ(error.failure, RENDER_NOT_DRAWN);
    EXPECT_EQ(error.text, "motion WAVE has 3 poses: no pose 3");
    fclose(file);

    // A turntable, framed as the command frames one with no view given.
    RenderJob turntable = past_the_end;
    turntable.pose = -1;
    turntable.mode = MODE_TURNTABLE;
    turntable.turntable_frames = 4;
    turntable.framed = true;
    const std::string drawn = dir + "drawn.gif";
    file = fopen(drawn.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(run_job(&turntable, file, &error)) << error.text;
    ASSERT_EQ(fclose(file), 0);
    offscreen_close(&offscreen);

    std::vector<Image> frames;
    std::vector<int> delays;
    ASSERT_TRUE(gif_load(drawn, &frames, &delays));
    EXPECT_EQ(frames.size(), 4u);
    Outcome run = render(dir, "other.bed --turntable=4 --size 160x120 -o command.gif");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_text(drawn), read_text(dir + "command.gif"));
}
