// floor_dump character.bed out: starts the viewer on the character in a
// window of its own (under an X server) and writes what its first picture
// shows, the textures as uploaded, the matrices and the faces unrolled into
// triangles, for startup_floor.
#include <GL/glut.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <vector>

#include "bench/floor_arrays.h"
#include "bench/floor_file.h"
#include "player/entry.h"
#include "player/input.h"
#include "player/overlay.h"
#include "player/viewer.h"
#include "scene/heap.h"

static void put(FILE *file, const void *data, size_t bytes)
{
    // Zero bytes are skipped because an empty vector's data pointer may be null. A failed write
    // ends the process at once, without exit handlers.
    if (bytes && fwrite(data, 1, bytes, file) != bytes) {
        perror("floor_dump");
        _exit(1);
    }
}

int main(int argc, char **argv)
{
    // The heap's thresholds before anything is allocated (scene/heap.h).
    heap_keep_blocks();
    if (argc != 3) {
        fprintf(stderr, "usage: floor_dump character.bed out\n");
        return 1;
    }
    Viewer viewer;
    viewer_init(&viewer);
    viewer.options.bed_path = argv[1];
    Viewer *v = &viewer;
    player_load(v);
    player_choose_motion(v);
    // The help text goes to stdout.
    const int saved = dup(1), null = open("/dev/null", O_WRONLY);
    // Descriptor 1 leads to /dev/null while the window opens, and the saved copy brings it back
    // afterwards.
    dup2(null, 1);
    glutInitWindowSize(640, 480);
    player_open_window(v, "floor_dump");
    // Text still in stdio's buffer has to go out before the descriptor is restored, or it would
    // appear on the real stdout after all.
    fflush(stdout);
    dup2(saved, 1);
    player_setup_scene(v);
    const RealTransform *retr = viewer.scene.character->retr;

    Floor f;
    // This needs the scene set up, since the texture coordinates are divided by the uploaded
    // textures' sizes. floor_fill comes second because it fills the room floor_build makes, and
    // the header's counts need both.
    floor_build(&f, &viewer.scene);
    floor_fill(&f, retr, viewer.scene.instance->VertexList);
    FloorFileHeader header{};
    memcpy(header.magic, FLOOR_FILE_MAGIC, sizeof header.magic);
    header.texture_count = retr->real->TextureCount;
    header.run_count = (int32_t)f.runs.size();
    header.corner_count = (int32_t)f.corner_vertex.size();
    header.line_vertex_count = (int32_t)(f.line_positions.size() / 3);
    // The length leaves out the terminating null, so a reader has to rely on this count.
    header.help_bytes = (int32_t)strlen(help_text);
    glGetFloatv(GL_PROJECTION_MATRIX, header.projection);
    glGetFloatv(GL_MODELVIEW_MATRIX, header.modelview);

    FILE *file = fopen(argv[2], "wb");
    if (!file) {
        perror(argv[2]);
        return 1;
    }
    put(file, &header, sizeof header);
    // The textures are written in the order of their numbers, so a run's texture is an index into
    // this sequence.
    for (int32_t i = 0; i < header.texture_count; i++) {
        glBindTexture(GL_TEXTURE_2D, viewer.scene.texture_names[i]);
        int32_t size[2];
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &size[0]);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &size[1]);
        // Four bytes per texel: a 64 x 32 texture takes 8192 bytes. The pack alignment of 1 keeps
        // the rows free of padding, so the read fits this buffer exactly.
        std::vector<uint8_t> texels((size_t)size[0] * size[1] * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        put(file, size, sizeof size);
        put(file, texels.data(), texels.size());
    }
    for (const FloorRun &run : f.runs) {
        const FloorFileRun r = {run.texture, run.first, run.count};
        put(file, &r, sizeof r);
    }
    // The arrays carry no lengths of their own. A reader finds each one from the header's counts,
    // so their order here must match floor_file.h.
    put(file, f.positions.data(), f.positions.size() * sizeof(float));
    put(file, f.texcoords.data(), f.texcoords.size() * sizeof(float));
    put(file, f.line_positions.data(), f.line_positions.size() * sizeof(float));
    put(file, help_text, (size_t)header.help_bytes);
    // Buffered data may reach the disk only on closing, so a full disk can first show here.
    if (fclose(file) != 0) {
        perror(argv[2]);
        return 1;
    }
    return 0;
}
