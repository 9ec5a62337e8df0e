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
    c->pose = pose_new(c, MOTN_SLERP_STEPS_DEFAULT);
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
