// The character loader: the viewer's start-up from the description to the
// first deformation, shared by every program that reads a character.
#include "lib/character.h"

#include <stdlib.h>

#include "lib/diag.h"

static Character *character_alloc(void)
{
    Character *c = (Character *)calloc(1, sizeof *c);
    FATAL_IF(!c, "malloc(%u) failed", (unsigned)sizeof *c);
    return c;
}

Character *character_load(const char *path, int slerp_steps)
{
    Character *c = character_alloc();
    c->bed = bed_init(path);
    c->sntr = skin_init(c->bed->skin);
    c->sktr = skel_init(c->bed->skel);
    c->motions = motn_init(c->bed->motn);
    c->retr = real_init(c->bed->real);
    character_bind(c, slerp_steps);
    return c;
}

Character *character_build(Real *real, Skin *skin, Skeleton *skel, Motn *motions, int slerp_steps)
{
    Character *c = character_alloc();
    c->sntr = skin_init(skin);
    c->sktr = skel_init(skel);
    c->motions = motions;
    if (motions) motn_use(motions);
    c->retr = real_init(real);
    character_bind(c, slerp_steps);
    return c;
}

void character_bind(Character *c, int slerp_steps)
{
    c->sktr->SlerpStepCount = slerp_steps;
    skin_process(c->sntr, c->retr);
    skel_process(c->sktr, c->retr, c->sntr);
    skel_deform_from_angles(c->sktr, c->retr, c->sntr);
}

void character_free(Character *c)
{
    if (!c) return;
    if (c->motions && motn_list() == c->motions) motn_use(nullptr);
    motn_free(c->motions);
    real_free(c->retr);
    skel_free(c->sktr);
    skin_free(c->sntr);
    bed_free(c->bed);
    free(c);
}
