// Loading a character in the viewer's start-up order.
#include "tools/export/character.h"

// Loads the description first, as it names the other four files, and runs skel_process last, on
// the skin and shape that skin_process has bound.
Character character_load(const char *bed_path, int slerp_steps)
{
    Character c;
    c.bed = bed_init(bed_path);
    c.sntr = skin_init(c.bed->skin);
    c.sktr = skel_init(c.bed->skel);
    c.motions = motn_init(c.bed->motn);
    c.retr = real_init(c.bed->real);
    c.sktr->SlerpStepCount = slerp_steps;
    skin_process(c.sntr, c.retr);
    skel_process(c.sktr, c.retr, c.sntr);
    return c;
}
