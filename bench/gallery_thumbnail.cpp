// One 256 x 256 thumbnail as a gallery worker process makes it: the
// character loaded, drawn in the worker's context (opened once, as a worker
// opens it for its life) and written as PNG. Prints the median seconds over
// the rounds of the whole (the load, the draw and the PNG) and of the load
// alone (bench/gallery_bench.py).
//
//   gallery_thumbnail CHARACTER.bed OUT.png [rounds]
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "scene/heap.h"
#include "tools/gallery/pages/pictures.h"

static double seconds_now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + t.tv_nsec * 1e-9;
}

int main(int argc, char **argv)
{
    // The heap's thresholds before anything is allocated (scene/heap.h).
    heap_keep_blocks();
    if (argc < 3) {
        fprintf(stderr, "usage: gallery_thumbnail CHARACTER.bed OUT.png [rounds]\n");
        return 2;
    }
    int rounds = argc > 3 ? atoi(argv[3]) : 9;
    GalleryPictures pictures;
    pictures_jobs(&pictures);
    PictureContext context;
    picture_context_open(&context, &pictures);
    std::vector<double> times, loads;
    for (int i = 0; i < rounds; i++) {
        double start = seconds_now();
        char report[8192];
        Character *c = character_try_load(argv[1], report, sizeof report);
        if (!c) {
            fprintf(stderr, "%s", report);
            return 1;
        }
        loads.push_back(seconds_now() - start);
        std::string error;
        bool made = pictures_thumbnail(&pictures, &context, c, argv[1], argv[2], &error);
        character_free(c);
        if (!made) {
            fprintf(stderr, "%s", error.c_str());
            return 1;
        }
        times.push_back(seconds_now() - start);
    }
    picture_context_close(&context);
    std::sort(times.begin(), times.end());
    std::sort(loads.begin(), loads.end());
    printf("%.6f %.6f\n", times[times.size() / 2], loads[loads.size() / 2]);
    return 0;
}
