/*
 * Counts free slots under a mutex; takers sleep until one is free, and each give wakes one.
 */
#include "tools/gallery/slots.h"

void slots_take(Slots *slots)
{
    std::unique_lock<std::mutex> guard(slots->lock);
    slots->freed.wait(guard, [slots] { return slots->free > 0; });
    slots->free--;
}

void slots_give(Slots *slots)
{
    {
        std::lock_guard<std::mutex> guard(slots->lock);
        slots->free++;
    }
    slots->freed.notify_one();
}
