// Motion library: the stored motion list, finding a motion, and the stepping
// from pose to pose.
#include "lib/motn.h"

#include <stdlib.h>
#include <string.h>

#include "lib/diag.h"
#include "lib/strm.h"

// The head node of the loaded motion list.
static Motn *motion_list;

Motn *motn_init(const char *path)
{
    motion_list = mtn_read(stream_init(path));
    return motion_list;
}

Motn *motn_list(void)
{
    return motion_list;
}

// The reader allocates every node but the last one of the list, which is its
// static first node; only that one is not released.
void motn_free(Motn *head)
{
    for (Motn *node = head; node;) {
        Motn *next = node->next;
        if (node != head) {
            free(node->DeltaList);
            free(node->AngleList);
        }
        if (next) free(node);
        node = next;
    }
}
