// The character loader: the viewer's start-up from the description to the
// first deformation, shared by every program that reads a character.
#include "lib/character.h"

#include <stdlib.h>

#include "lib/diag.h"
#include "lib/mem.h"

static Character *character_alloc(void)
{
    Character *c = (Character *)mem_calloc(1, sizeof *c);
    FATAL_IF(!c, "malloc(%u) failed", (unsigned)sizeof *c);
    return c;
}

Character *character_load(const char *path)
{
    Character *c = character_alloc();
    c->bed = bed_init(path);
    c->sntr = skin_init(c->bed->skin);
    c->sktr = skel_init(c->bed->skel);
    c->motions = motn_init(c->bed->motn);
    c->retr = real_init(c->bed->real);
    character_bind(c);
    return c;
}

namespace {
// One load's arguments and result, through diag_try.
struct CharacterTry {
    const char *path;
    Character *c;
};
} // namespace

static void character_try_body(void *context)
{
    CharacterTry *t = (CharacterTry *)context;
    t->c = character_load(t->path);
}

Character *character_try_load(const char *path, char *report, size_t report_size)
{
    CharacterTry t = {path, nullptr};
    // What the readers hold when a check fails is listed in the record, as
    // nothing else points to it any more; on success it all belongs to t.c.
    mem_record_begin();
    bool loaded;
    try {
        loaded = diag_try(character_try_body, &t, report, report_size);
    } catch (...) {
        // Anything but a report (no memory for the record itself) passes on.
        mem_record_end(false);
        throw;
    }
    mem_record_end(loaded);
    return loaded ? t.c : nullptr;
}

void character_bind(Character *c)
{
    skin_process(c->sntr, c->retr);
    skel_process(c->sktr, c->retr, c->sntr);
    c->pose = character_pose(c, MOTN_SLERP_STEPS_DEFAULT);
}

Pose *character_pose(const Character *c, int32_t slerp_steps)
{
    const Real *real = c->retr ? c->retr->real : nullptr;
    const Skeleton *skel = c->sktr ? c->sktr->skel : nullptr;
    Pose *pose = pose_alloc(skel ? skel->LimbCount : 0, real ? real->VertexCount : 0);
    // The rotations left at the start are all zero, not the identity: the
    // first transition runs from zero quaternions (see motn_next).
    pose->SlerpStep = 0;
    pose->SlerpStepCount = slerp_steps;
    for (int32_t i = 0; i < pose->LimbCount; i++) pose->PoseAngleList[i] = skel->LimbList[i].PoseAngle;
    // The deformation rewrites the vertices the binding names; the others
    // stay where the shape file has them.
    for (int32_t i = 0; i < pose->VertexCount; i++) {
        const Vertex &v = real->VertexList[i];
        pose->VertexList[i] = {(float)v.x, (float)v.y, (float)v.z};
    }
    if (skel && real) skel_deform_from_angles(c->sktr, pose);
    return pose;
}

void character_free(Character *c)
{
    if (!c) return;
    pose_free(c->pose);
    motn_free(c->motions);
    real_free(c->retr);
    skel_free(c->sktr);
    skin_free(c->sntr);
    bed_free(c->bed);
    mem_free(c);
}
