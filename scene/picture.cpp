// The scene's picture as data.
#include "scene/picture.h"

#include <stdlib.h>
#include <string.h>

#include "lib/diag.h"
#include "scene/scene.h"

// Flattens a character's faces into arrays ready for drawing: line index pairs, corners with the
// triangles before the quads, a texture per face in the same order, and runs of equal texture.
// Faces that real_face_inside refuses are left out, so the counts are of faces kept. picture_build
// releases the old picture before filling it again, while the vertices stay in the instance. The
// arrays come from a helper that asks for at least one element, so that null can only mean
// failure, which is fatal.
static void *picture_alloc(size_t count, size_t size)
{
    void *block = calloc(count ? count : 1, size);
    FATAL_IF(!block, "calloc(%zu, %zu) failed", count, size);
    return block;
}

// A face's corners into out: the vertices, and when textured the texel
// coordinates divided as the lists always divided them.
static void face_corners(PictureCorner *out, const int16_t *index, int corners, const TexCoord *map,
                         const TextureSize *size)
{
    // Without a map, size is not read and may be null. With one, u = 32 on a width of 64 gives
    // 0.5.
    for (int c = 0; c < corners; c++) {
        out[c].vertex = index[c];
        out[c].u = map ? map[c].u / (float)size->width : 0.0f;
        out[c].v = map ? map[c].v / (float)size->height : 0.0f;
    }
}

// The runs of equal texture over count faces from first.
static int32_t runs_of(PictureRun *runs, const int32_t *textures, int32_t count)
{
    int32_t n = 0;
    for (int32_t i = 0; i < count; i++) {
        // Only neighbours are joined, which keeps the face order: textures 5, 5, 2, 5 give three
        // runs, starting at 0, 2 and 3.
        if (n > 0 && runs[n - 1].texture == textures[i]) {
            runs[n - 1].count++;
            continue;
        }
        runs[n++] = PictureRun{textures[i], i, 1};
    }
    return n;
}

// Overwrites shape without freeing it, so arrays from an earlier build must be released first.
// sizes is indexed by texture number.
void picture_shape_build(PictureShape *shape, const RealTransform *retr, const TextureSize *sizes)
{
    const Real *real = retr->real;
    const int32_t vertex_count = real->VertexCount, texture_count = real->TextureCount;
    *shape = PictureShape();
    shape->vertex_count = vertex_count > 0 ? vertex_count : 0;
    const int32_t lines = real->LineFaceCount > 0 ? real->LineFaceCount : 0;
    const int32_t tris = real->TrisFaceCount > 0 ? real->TrisFaceCount : 0;
    const int32_t quads = real->QuadFaceCount > 0 ? real->QuadFaceCount : 0;
    shape->lines = (int32_t *)picture_alloc((size_t)lines * 2, sizeof(int32_t));
    for (int32_t i = 0; i < lines; i++) {
        const int16_t *index = real->LineFaceList[i].Index;
        if (!real_face_inside(index, 2, vertex_count)) continue;
        shape->lines[shape->line_count * 2] = index[0];
        shape->lines[shape->line_count * 2 + 1] = index[1];
        shape->line_count++;
    }
    // Room for every face of the model; when some are left out, the end of the array stays unused.
    shape->corners = (PictureCorner *)picture_alloc((size_t)tris * 3 + (size_t)quads * 4, sizeof(PictureCorner));
    shape->textures = (int32_t *)picture_alloc((size_t)tris + quads, sizeof(int32_t));
    for (int32_t i = 0; i < tris; i++) {
        const int16_t *index = real->TrisFaceList[i].Index;
        if (!real_face_inside(index, 3, vertex_count)) continue;
        // The map is found by the model's face number i, but the output goes to tris_count, which
        // falls behind i once a face is dropped.
        const MapEntry *entry = &retr->MapList[i];
        const int texture = real_face_texture(entry, texture_count);
        face_corners(&shape->corners[shape->tris_count * 3], index, 3,
                     texture < 0 ? nullptr : real_face_corners(entry), texture < 0 ? nullptr : &sizes[texture]);
        shape->textures[shape->tris_count++] = texture;
    }
    shape->quad_gap = (uint8_t *)picture_alloc((size_t)quads, 1);
    for (int32_t i = 0; i < quads; i++) {
        const int16_t *index = real->QuadFaceList[i].Index;
        if (!real_face_inside(index, 4, vertex_count)) {
            // Marks the last quad kept as followed by a gap: if quad 1 of 0, 1, 2 is dropped,
            // quad_gap[0] becomes 1. Quads dropped before the first one kept leave no mark.
            if (shape->quad_count > 0) shape->quad_gap[shape->quad_count - 1] = 1;
            continue;
        }
        // Quad maps follow those of all triangles, dropped ones included, hence tris and not
        // tris_count. With 10 triangles and one dropped, the first quad reads map 10 but writes
        // from corner 27.
        const MapEntry *entry = &retr->MapList[tris + i];
        const int texture = real_face_texture(entry, texture_count);
        face_corners(&shape->corners[(size_t)shape->tris_count * 3 + (size_t)shape->quad_count * 4], index, 4,
                     texture < 0 ? nullptr : real_face_corners(entry), texture < 0 ? nullptr : &sizes[texture]);
        shape->textures[shape->tris_count + shape->quad_count++] = texture;
    }
    shape->runs = (PictureRun *)picture_alloc((size_t)shape->tris_count + shape->quad_count, sizeof(PictureRun));
    shape->tris_run_count = runs_of(shape->runs, shape->textures, shape->tris_count);
    // Counted apart from the triangles, so no run spans both kinds; a quad run's start counts from
    // the first quad.
    shape->quad_run_count =
        runs_of(shape->runs + shape->tris_run_count, shape->textures + shape->tris_count, shape->quad_count);
}

void picture_shape_free(PictureShape *shape)
{
    free(shape->lines);
    free(shape->corners);
    free(shape->textures);
    free(shape->quad_gap);
    free(shape->runs);
    *shape = PictureShape();
}

// picture must be default-initialised or built before, as its pointers are freed first.
void picture_build(ScenePicture *picture, const Scene *scene)
{
    picture_free(picture);
    picture_shape_build(&picture->shape, scene->character->retr, scene->texture_sizes);
    picture->orts_length = (1.0f / scene->character->retr->Scale) * 0.5f;
    // A character without a skeleton gets 0 limbs.
    picture->limb_count = scene->character->sktr ? scene->character->sktr->skel->LimbCount : 0;
}

void picture_free(ScenePicture *picture)
{
    picture_shape_free(&picture->shape);
    *picture = ScenePicture();
}

// The instance's own array, not a copy: the caller must not free it.
const Vec3 *picture_vertices(const Scene *scene)
{
    return scene->instance->VertexList;
}
