// The cores a run may keep busy: every render command and every character's
// own work in this process takes a slot while it runs, so that the pictures
// of the last characters fill the cores their neighbours left.
#pragma once

#include <condition_variable>
#include <mutex>

struct Slots {
    std::mutex lock;
    std::condition_variable freed;
    int free; // slots not taken
};

// Waits for a free slot and takes it.
void slots_take(Slots *slots);
void slots_give(Slots *slots);
