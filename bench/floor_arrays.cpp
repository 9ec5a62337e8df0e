// The floor's arrays.
#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include "bench/floor_arrays.h"
#include "bench/floor_draw.h"

#include <GL/glext.h>
#include <stddef.h>
#include <string.h>

#include <map>
#include <tuple>

#include "scene/scene.h"

// Adds one vertex number and two texture coordinates together, so corner i always has its
// coordinates at 2 * i and 2 * i + 1.
static void floor_corner(Floor *f, int32_t vertex, float u, float v)
{
    f->corner_vertex.push_back(vertex);
    f->texcoords.push_back(u);
    f->texcoords.push_back(v);
}

static void floor_face(Floor *f, const TextureSize *texture_sizes, const Real *real, const int16_t *index, int corners, const MapEntry *entry)
{
    // The indices are checked before anything is appended, so a face that is left out leaves no
    // partial corners and no empty run behind.
    for (int c = 0; c < corners; c++)
        if (index[c] < 0 || index[c] >= real->VertexCount) return;
    int texture = -1;
    const TexCoord *map = nullptr;
    // Texture is read through TrisMap for both kinds of map, which relies on QuadMap keeping that
    // field in the same place. A texture number outside the list makes the face untextured, like
    // Kind 0.
    if (entry->Kind != 0) {
        const int t = ((const TrisMap *)entry->Map)->Texture;
        if (t >= 0 && t < real->TextureCount) {
            texture = t;
            map = entry->Kind == 1 ? ((const TrisMap *)entry->Map)->Corner : ((const QuadMap *)entry->Map)->Corner;
        }
    }
    // A run grows only while neighbouring faces share a texture. The faces keep their order, so
    // one texture can appear in several runs.
    if (f->runs.empty() || f->runs.back().texture != texture)
        f->runs.push_back({texture, (GLint)f->corner_vertex.size(), 0});
    // Dividing by the texture's size turns map coordinates into fractions of it: u = 32 on a
    // texture 64 wide becomes 0.5. Untextured faces have no map and store zeros.
    const float w = texture < 0 ? 1 : (float)texture_sizes[texture].width;
    const float h = texture < 0 ? 1 : (float)texture_sizes[texture].height;
    // A triangle uses the first three entries, a quad all six: a quad over vertices 7, 8, 9, 10
    // adds the corners 7, 8, 9, 7, 9, 10.
    const int order[] = {0, 1, 2, 0, 2, 3};
    for (int j = 0; j < (corners == 4 ? 6 : 3); j++) {
        const int c = order[j];
        floor_corner(f, index[c], map ? map[c].u / w : 0, map ? map[c].v / h : 0);
    }
    f->runs.back().count += corners == 4 ? 6 : 3;
}

void floor_build(Floor *f, const Scene *scene)
{
    const RealTransform *retr = scene->character->retr;
    const TextureSize *sizes = scene->texture_sizes;
    *f = Floor();
    const Real *real = retr->real;
    for (int32_t i = 0; i < real->TrisFaceCount; i++) floor_face(f, sizes, real, real->TrisFaceList[i].Index, 3, &retr->MapList[i]);
    // MapList holds the triangles' entries first and the quads' after them: with 100 triangles,
    // quad 0 has entry 100.
    for (int32_t i = 0; i < real->QuadFaceCount; i++)
        floor_face(f, sizes, real, real->QuadFaceList[i].Index, 4, &retr->MapList[real->TrisFaceCount + i]);
    // The positions only get their room here; floor_fill writes them for each pose.
    f->positions.resize(f->corner_vertex.size() * 3);
}

void floor_fill(Floor *f, const RealTransform *retr, const Vec3 *vertices)
{
    for (size_t i = 0; i < f->corner_vertex.size(); i++) {
        const Vec3 &p = vertices[f->corner_vertex[i]];
        f->positions[3 * i] = p.x;
        f->positions[3 * i + 1] = p.y;
        f->positions[3 * i + 2] = p.z;
    }
    const Real *real = retr->real;
    // Clearing keeps the vector's capacity, so later fills of the same shape need no new memory.
    f->line_positions.clear();
    for (int32_t i = 0; i < real->LineFaceCount; i++)
        for (int c = 0; c < 2; c++) {
            const int16_t v = real->LineFaceList[i].Index[c];
            if (v < 0 || v >= real->VertexCount) continue;
            f->line_positions.insert(f->line_positions.end(), {vertices[v].x, vertices[v].y, vertices[v].z});
        }
}

void floor_buffers_build(FloorBuffers *b, const Floor &f)
{
    b->vertex_of.clear();
    b->texcoords.clear();
    b->indices.clear();
    b->runs.clear();
    // The key is the vertex with its exact coordinates, and the map spans all runs. A lone quad's
    // six corners become four buffer vertices and six indices; a vertex used with two different
    // coordinates is stored twice.
    std::map<std::tuple<int32_t, float, float>, uint32_t> seen;
    for (const FloorRun &run : f.runs) {
        // Each corner adds exactly one index, so the run's count carries over unchanged.
        b->runs.push_back({run.texture, (GLint)b->indices.size(), run.count});
        for (GLint i = run.first; i < run.first + run.count; i++) {
            const auto key = std::make_tuple(f.corner_vertex[i], f.texcoords[2 * i], f.texcoords[2 * i + 1]);
            auto found = seen.find(key);
            if (found == seen.end()) {
                found = seen.emplace(key, (uint32_t)b->vertex_of.size()).first;
                b->vertex_of.push_back(f.corner_vertex[i]);
                b->texcoords.push_back(f.texcoords[2 * i]);
                b->texcoords.push_back(f.texcoords[2 * i + 1]);
            }
            b->indices.push_back(found->second);
        }
    }
    b->staging.assign(b->vertex_of.size() * 3, 0.0f);
    // Buffer names are made only once, so building again into the same FloorBuffers refills the
    // existing buffers.
    if (!b->positions) glGenBuffers(1, &b->positions);
    if (!b->coords) glGenBuffers(1, &b->coords);
    if (!b->elements) glGenBuffers(1, &b->elements);
    glBindBuffer(GL_ARRAY_BUFFER, b->positions);
    // This only reserves the storage; floor_buffers_draw uploads the positions, and its upload
    // must stay the size of staging.
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(b->staging.size() * sizeof(float)), nullptr, GL_DYNAMIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, b->coords);
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(b->texcoords.size() * sizeof(float)), b->texcoords.data(),
                 GL_STATIC_DRAW);
    // While an array buffer is bound, glVertexPointer takes its pointer as an offset into it,
    // which would break later drawing from client arrays.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, b->elements);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, (GLsizeiptr)(b->indices.size() * sizeof(uint32_t)), b->indices.data(),
                 GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void floor_buffers_draw(FloorBuffers *b, const Floor &f, const Vec3 *vertices, const GLuint *textures)
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnableClientState(GL_VERTEX_ARRAY);
    glDisable(GL_TEXTURE_2D);
    glColor4ub(255, 255, 255, 255);
    if (!f.line_positions.empty()) {
        glVertexPointer(3, GL_FLOAT, 0, f.line_positions.data());
        glDrawArrays(GL_LINES, 0, (GLsizei)(f.line_positions.size() / 3));
    }
    // The 12 bytes are the x, y and z floats of one working vertex, copied once for each buffer
    // vertex that uses it.
    for (size_t i = 0; i < b->vertex_of.size(); i++) memcpy(&b->staging[3 * i], &vertices[b->vertex_of[i]].x, 12);
    glBindBuffer(GL_ARRAY_BUFFER, b->positions);
    glBufferSubData(GL_ARRAY_BUFFER, 0, (GLsizeiptr)(b->staging.size() * sizeof(float)), b->staging.data());
    // The null pointer means offset 0 in the bound buffer. The call records that buffer, so
    // binding coords next does not disturb the positions.
    glVertexPointer(3, GL_FLOAT, 0, nullptr);
    glBindBuffer(GL_ARRAY_BUFFER, b->coords);
    glTexCoordPointer(2, GL_FLOAT, 0, nullptr);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, b->elements);
    for (const FloorRun &run : b->runs) {
        floor_run_state(run.texture, textures);
        // The last argument is a byte offset into the element buffer: a run starting at index 6
        // starts at byte 24.
        glDrawElements(GL_TRIANGLES, run.count, GL_UNSIGNED_INT, (const void *)((size_t)run.first * sizeof(uint32_t)));
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}
