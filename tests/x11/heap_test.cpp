// The heap while the viewer compiles its lists on every step: the C
// library's thresholds in force once the scene is set up, and the demo's
// steps holding no more of it the longer it plays.
#include <gtest/gtest.h>

#include <malloc.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "scene/scene.h"
#include "scene/step.h"
#include "tests/x11/viewer_fixture.h"

// The sanitizer's allocator stands in for glibc's: it has neither the
// thresholds nor glibc's figures (mallinfo2 gives zeros).
#ifdef __SANITIZE_ADDRESS__
static const bool GLIBC_HEAP = false;
#else
static const bool GLIBC_HEAP = true;
#endif

// The heap's bytes in use, the mapped blocks' included.
static long long heap_in_use(void)
{
    const struct mallinfo2 m = mallinfo2();
    return (long long)(m.uordblks + m.hblkhd);
}

// A block of 24 MiB, larger than any glibc's own threshold would have risen
// to by now in this process, comes from the heap, and the heap keeps it once
// freed: the list compiler's blocks of a few MiB are reused step after step.
TEST(Heap, LargeBlocksAreKeptInTheHeap)
{
    if (!GLIBC_HEAP) GTEST_SKIP() << "not glibc's allocator";
    std::string bed;
    ASSERT_NO_FATAL_FAILURE(demo_bed(0, &bed));
    viewer_restart(bed);
    const struct mallinfo2 before = mallinfo2();
    const size_t size = 24u << 20;
    char *block = (char *)malloc(size);
    ASSERT_TRUE(block);
    memset(block, 1, size);
    EXPECT_EQ(mallinfo2().hblks, before.hblks) << "mapped on its own";
    const size_t arena = mallinfo2().arena;
    free(block);
    EXPECT_EQ(mallinfo2().arena, arena) << "trimmed off the heap";
}

// Each step compiles the shape and skeleton lists again. Mesa 22.3 kept
// about 1.2 KiB a step of the demo while its quad strips were primitives of
// their own (scene/shape.cpp), which its heap never gave back.
TEST(Heap, DemoStepsHoldNoMoreAfterTheFirst)
{
    if (!GLIBC_HEAP) GTEST_SKIP() << "not glibc's allocator";
    std::string bed;
    ASSERT_NO_FATAL_FAILURE(demo_bed(0, &bed));
    viewer_restart(bed);
    Scene *scene = test_scene();
    // The compiler's buffers grow to their size over the first steps.
    for (int i = 0; i < 100; i++) scene_step(scene);
    const long long held = heap_in_use();
    for (int i = 0; i < 1000; i++) scene_step(scene);
    EXPECT_LT(heap_in_use() - held, 64 * 1024) << "bytes more after 1,000 steps";
}
