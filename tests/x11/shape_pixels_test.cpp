// The shape list draws exactly the pixels of the plain list with one
// primitive per face, and binds the textures as often.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <vector>

#include "player/input.h"
#include "player/viewer.h"
#include "scene/scene.h"
#include "scene/shape.h"
#include "testkit/shape_reference.h"
#include "tests/fixture.h"
#include "tests/x11/viewer_fixture.h"

// The viewport of the back buffer after drawing the shape list alone.
static std::vector<uint8_t> shape_pixels(void)
{
    const bool help = test_scene()->layers.help;
    test_scene()->layers.help = false;
    std::vector<uint8_t> pixels = scene_pixels();
    test_scene()->layers.help = help;
    return pixels;
}

// Compiles the shape both ways and expects the same pixels and binds; the
// shape must cover at least one pixel in lit_share of the picture.
static void expect_same_picture(const RealTransform *shape, const Vec3 *vertices, const char *what,
                                size_t lit_share = 20)
{
    SCOPED_TRACE(what);
    bind_texture_calls = 0;
    shape_list_reference(test_scene()->list_base + LIST_SHAPE, shape, vertices, test_scene()->texture_names,
                         test_scene()->texture_sizes);
    const int reference_binds = bind_texture_calls;
    const std::vector<uint8_t> reference = shape_pixels();

    bind_texture_calls = 0;
    shape_list(test_scene(), test_scene()->list_base + LIST_SHAPE, shape, vertices);
    EXPECT_EQ(bind_texture_calls, reference_binds);
    const std::vector<uint8_t> batched = shape_pixels();

    size_t differing = 0, lit = 0;
    for (size_t i = 0; i < reference.size(); i += 4) {
        differing += reference[i] != batched[i] || reference[i + 1] != batched[i + 1] ||
                     reference[i + 2] != batched[i + 2];
        lit += reference[i] || reference[i + 1] || reference[i + 2];
    }
    EXPECT_EQ(differing, 0u) << "of " << reference.size() / 4 << " pixels";
    EXPECT_GT(lit, reference.size() / 4 / lit_share) << "the picture shows the shape";
}

TEST(ShapePixels, TestCharacterRestingAndMoving)
{
    viewer_restart();
    expect_same_picture(test_scene()->character->retr, test_scene()->instance->VertexList, "stored pose");
    for (int i = 0; i < 7; i++) viewer_step(test_viewer());
    expect_same_picture(test_scene()->character->retr, test_scene()->instance->VertexList, "after seven steps");
}

// A hand-made shape over the test character's textures, compared both ways
// (the lists are the function's own copies, which the records point into).
static void expect_same_sheet(std::vector<Vec3> vertices, std::vector<LineFace> lines, std::vector<TrisFace> tris,
                              std::vector<QuadFace> quads, std::vector<TrisMap> tris_maps,
                              std::vector<QuadMap> quad_maps, const char *what)
{
    Real real{};
    real.TextureCount = test_scene()->character->retr->real->TextureCount;
    real.LineFaceCount = (int32_t)lines.size();
    real.LineFaceList = lines.data();
    real.TrisFaceCount = (int32_t)tris.size();
    real.TrisFaceList = tris.data();
    real.QuadFaceCount = (int32_t)quads.size();
    real.QuadFaceList = quads.data();
    real.TrisMapCount = (int32_t)tris_maps.size();
    real.TrisMapList = tris_maps.data();
    real.QuadMapCount = (int32_t)quad_maps.size();
    real.QuadMapList = quad_maps.data();
    expect_same_picture(shape_transform(&real, vertices), vertices.data(), what);
}

// The demo character, whose tubes of quads are drawn as strips, and the
// stress character, which layers copies of the same quads so that each
// hides the one before it, in their stored pose and moving.
TEST(ShapePixels, DemoAndStressCharacters)
{
    for (int triangles : {0, 100000}) {
        SCOPED_TRACE(triangles);
        std::string bed;
        ASSERT_NO_FATAL_FAILURE(demo_bed(triangles, &bed));
        viewer_restart(bed);
        // The figure stands small in the window at its start-up scale.
        expect_same_picture(test_scene()->character->retr, test_scene()->instance->VertexList, "stored pose", 40);
        for (int i = 0; i < 12; i++) viewer_step(test_viewer());
        expect_same_picture(test_scene()->character->retr, test_scene()->instance->VertexList, "after twelve steps",
                            40);
    }
}

// A bent sheet of triangles and quads over the test character's three
// textures, in runs of one texture, untextured runs and single faces between
// them, with faces overlapping in depth and through the transparent texture.
TEST(ShapePixels, MixedRunsOfTexturesAndFaceKinds)
{
    viewer_restart();
    const int columns = 24, rows = 20;
    std::vector<Vec3> vertices;
    for (int r = 0; r <= rows; r++)
        for (int c = 0; c <= columns; c++)
            vertices.push_back({-30 + 110.0f * c / columns, (float)((c * 7 + r * 3) % 11) - 5, 100.0f * r / rows});
    auto at = [&](int r, int c) { return r * (columns + 1) + c; };

    std::vector<TrisFace> tris;
    std::vector<QuadFace> quads;
    std::vector<TrisMap> tris_maps;
    std::vector<QuadMap> quad_maps;
    std::vector<LineFace> lines = {line_face(at(0, 0), at(rows, columns)), line_face(at(rows, 0), at(0, columns))};
    // Texture of face i: runs of 0, 1 and 2, untextured (-1), a lone 0.
    const int pattern[] = {0, 0, 0, 1, 1, -1, -1, -1, 2, 0, 1, 1, 2, 2, 2, -1, 0};
    const int pattern_length = (int)(sizeof pattern / sizeof pattern[0]);
    int face = 0;
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < columns; c++, face++) {
            const int texture = pattern[face % pattern_length];
            const int16_t u = (int16_t)(c % 4 * 4), v = (int16_t)(r % 4 * 4);
            if (r < rows / 2) {
                // Two triangles per cell, the second one crossing the first's neighbour.
                const int t = (int)tris.size();
                tris.push_back(tris_face(at(r, c), at(r, c + 1), at(r + 1, c + 1)));
                tris.push_back(tris_face(at(r, c), at(r + 1, c + 1), at(r + 1, c)));
                if (texture >= 0) {
                    tris_maps.push_back(tris_map(t, texture, {u, v}, {(int16_t)(u + 4), v}, {(int16_t)(u + 4), (int16_t)(v + 4)}));
                    tris_maps.push_back(tris_map(t + 1, texture, {u, v}, {(int16_t)(u + 4), (int16_t)(v + 4)}, {u, (int16_t)(v + 4)}));
                }
            } else {
                const int q = (int)quads.size();
                quads.push_back(quad_face(at(r, c), at(r, c + 1), at(r + 1, c + 1), at(r + 1, c)));
                if (texture >= 0)
                    quad_maps.push_back(quad_map(q, texture, {u, v}, {(int16_t)(u + 8), v},
                                                 {(int16_t)(u + 8), (int16_t)(v + 8)}, {u, (int16_t)(v + 8)}));
            }
        }

    expect_same_sheet(vertices, lines, tris, quads, tris_maps, quad_maps, "mixed sheet");
}

// Rows of quads given the way round a tube is (each quad's corners 1 and 2
// are the previous one's corners 0 and 3), over a bent, uneven surface so
// that the split of a quad into triangles shows in the picture: strips run
// through runs of one texture and break where the texture, the texture
// coordinates (u or v alone) or the shared corners change.
TEST(ShapePixels, QuadsThatContinueStrips)
{
    viewer_restart();
    const int columns = 30, rows = 12;
    std::vector<Vec3> vertices;
    for (int r = 0; r <= rows; r++)
        for (int c = 0; c <= columns; c++)
            vertices.push_back({-30 + 110.0f * c / columns, (float)((c * 5 + r * 7) % 13) - 6 + 0.02f * c * c,
                                100.0f * r / rows});
    auto at = [&](int r, int c) { return r * (columns + 1) + c; };

    std::vector<QuadFace> quads;
    std::vector<QuadMap> quad_maps;
    // Texture of a quad: runs of five, one of them untextured.
    const int pattern[] = {0, 1, -1, 2, 0, 2};
    for (int r = 0; r < rows; r++)
        for (int c = columns - 1; c >= 0; c--) {
            const int q = (int)quads.size();
            // Every seventh quad also comes after a gap: its corners 1 and 2
            // are not the previous quad's corners 0 and 3.
            const int shift = c % 7 == 3 && c + 1 < columns ? 1 : 0;
            quads.push_back(quad_face(at(r, c), at(r, c + 1 + shift), at(r + 1, c + 1 + shift), at(r + 1, c)));
            const int texture = pattern[(r * columns + c) / 5 % 6];
            // Every eleventh textured quad has its own texture coordinates.
            const int16_t nudge = (int16_t)(c % 11 == 5 ? 3 : 0);
            // And every thirteenth differs in v alone: same corners, same u.
            const int16_t v_nudge = (int16_t)(c % 13 == 8 ? 2 : 0);
            const int16_t u0 = (int16_t)(c * 2 + nudge), u1 = (int16_t)(c * 2 + 2 + nudge);
            const int16_t v0 = (int16_t)(r * 3 + v_nudge), v1 = (int16_t)(r * 3 + 3 + v_nudge);
            if (texture >= 0) quad_maps.push_back(quad_map(q, texture, {u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}));
        }

    expect_same_sheet(vertices, {}, {}, quads, {}, quad_maps, "strips");
}
