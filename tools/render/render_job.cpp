// The renderer's job record.
#include "tools/render/render_job.h"

#include <math.h>
#include <stdlib.h>

#include "scene/view.h"

bool render_job_animated(const RenderJob *job)
{
    return job->mode == MODE_ANIMATE || job->mode == MODE_TURNTABLE;
}

void render_job_draw_size(const RenderJob *job, int *width, int *height)
{
    const int factor = job->mode == MODE_PICTURE && job->supersample > 1 ? job->supersample : 1;
    *width = job->width * factor;
    *height = job->height * factor;
}

void render_job_zoom(RenderJob *job, long presses)
{
    for (long i = 0; i < labs(presses); i++)
        job->ops.push_back(ViewOp{OP_SCALE, 0, {0, 0, 0}, presses > 0 ? VIEW_ZOOM_IN : VIEW_ZOOM_OUT, 0, 0});
}

void render_job_thumbnail(RenderJob *job, int size)
{
    job->width = job->height = size;
    job->keep_proportions = true;
    job->transparent = true;
    job->pose = 0;
    job->framed = true;
    // Four times each way, fewer where that would draw more than 4096
    // pixels a side (a 64 MiB pbuffer).
    job->supersample = size <= 1024 ? 4 : size <= 2048 ? 2 : 1;
}

long render_frame(const RenderJob *job)
{
    if (job->frame >= 0) return job->frame;
    const int slerp_steps = job->viewer.slerp_steps;
    if (job->time >= 0) return lround(job->time * job->viewer.step_rate);
    if (job->pose < 0) return 0;
    // Pose P is reached after P + 1 transitions (the first from the stored
    // pose to pose 0), as -v reports it.
    return (job->pose + 1) * slerp_steps + (job->step > 0 ? job->step : 0);
}
