// Shape transform: the face-to-map list and the bounds.
#include "lib/palette.h"
#include "lib/real.h"
#include "tests/fixture.h"

// Checks what real_init derives from a shape: one list entry per triangle and quad saying which
// texture map it has, and the centre and scale of its vertices. Tests fill ShapeRecords in memory,
// and load turns them into a named .real fixture that real_init reads, so they cover the reading
// as well. Bounds is the exception: it hands records built on the stack straight to real_bounds.
static RealTransform *load(const std::string &name, const ShapeRecords &shape)
{
    return real_init(fixture_file(name + ".real", real_file(shape)));
}

// Faces of a kind are identical because the map list depends only on their numbers. Quad corners
// run 0, 1, 3, 2 to go round the unit square, vertex 3 being (1,1). No maps are set; each test
// adds its own.
static ShapeRecords shape_with_faces(int tris, int quads)
{
    ShapeRecords shape;
    shape.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    for (int i = 0; i < tris; i++) shape.tris.push_back(tris_face(0, 1, 2));
    for (int i = 0; i < quads; i++) shape.quads.push_back(quad_face(0, 1, 3, 2));
    return shape;
}

TEST(Real, MapListByFace)
{
    ShapeRecords shape = shape_with_faces(10, 2);
    shape.tris_maps = {tris_map(3, 0, {0, 0}, {1, 0}, {0, 1}), tris_map(7, 0, {0, 0}, {1, 0}, {0, 1}),
                      tris_map(7, 1, {0, 0}, {1, 0}, {0, 1})};
    shape.quad_maps = {quad_map(0, 0, {0, 0}, {1, 0}, {1, 1}, {0, 1})};
    RealTransform *retr = load("maps", shape);
    ASSERT_EQ(retr->FaceCount, 12);
    for (int f = 0; f < 12; f++) {
        // Quads are numbered after the triangles, so quad 0 of this shape is face 10 + 0. Kind is
        // 1 for a triangle map, 2 for a quad map and 0 for a face without one.
        const int kind = f == 3 || f == 7 ? 1 : f == 10 ? 2 : 0;
        EXPECT_EQ(retr->MapList[f].Kind, kind) << "face " << f;
    }
    // Compares addresses: an entry points into the loaded map list itself, not at a copy.
    EXPECT_EQ(retr->MapList[3].Map, &retr->real->TrisMapList[0]);
    EXPECT_EQ(retr->MapList[7].Map, &retr->real->TrisMapList[2]); // the later map wins
    EXPECT_EQ(retr->MapList[10].Map, &retr->real->QuadMapList[0]);
    EXPECT_EQ(retr->Palette, palette_table);
    real_free(retr);
}

// Maps in face order take one pass; any other order of either kind gives the
// same list through the general fill.
TEST(Real, MapListInAndOutOfFaceOrder)
{
    // Triangle 2 and quad 0 never get a map, so gaps are covered too. Only {0, 1, 3} with {1, 2}
    // is wholly in face order; the other five pairings have at least one kind out of order.
    const std::vector<std::vector<int>> tris_orders = {{0, 1, 3}, {3, 0, 1}, {0, 3, 1}};
    const std::vector<std::vector<int>> quad_orders = {{1, 2}, {2, 1}};
    for (const auto &order : tris_orders)
        for (const auto &quad_order : quad_orders) {
            ShapeRecords shape = shape_with_faces(4, 3);
            for (int face : order) shape.tris_maps.push_back(tris_map(face, 0, {0, 0}, {1, 0}, {0, 1}));
            for (int face : quad_order) shape.quad_maps.push_back(quad_map(face, 0, {0, 0}, {1, 0}, {1, 1}, {0, 1}));
            RealTransform *retr = load("ordered", shape);
            const int kinds[] = {1, 1, 0, 1, 0, 2, 2};
            for (int f = 0; f < 7; f++) {
                EXPECT_EQ(retr->MapList[f].Kind, kinds[f]) << "face " << f;
                if (!kinds[f]) {
                    EXPECT_EQ(retr->MapList[f].Map, nullptr) << "face " << f;
                }
            }
            // Map i was written for face order[i]: with {3, 0, 1}, entry 3 must point at map 0.
            for (size_t i = 0; i < order.size(); i++)
                EXPECT_EQ(retr->MapList[order[i]].Map, &retr->real->TrisMapList[i]) << "map " << i;
            for (size_t i = 0; i < quad_order.size(); i++)
                EXPECT_EQ(retr->MapList[4 + quad_order[i]].Map, &retr->real->QuadMapList[i]) << "quad map " << i;
            real_free(retr);
        }
}

TEST(Real, LineFacesOnly)
{
    ShapeRecords shape = shape_with_faces(0, 0);
    shape.lines = {line_face(0, 1)};
    RealTransform *retr = load("lines", shape);
    EXPECT_EQ(retr->FaceCount, 0);
    // Line faces get no entries, yet the list is still allocated when it has none.
    EXPECT_NE(retr->MapList, nullptr);
}

TEST(Real, MapOutsideItsFaceListIsRefused)
{
    const std::string tris = "map->Face < 0 \\|\\| map->Face > retr->real->TrisFaceCount - 1, triangle map 0 names ";
    const std::string quad = "map->Face < 0 \\|\\| map->Face > retr->real->QuadFaceCount - 1, quad map 0 names ";
    struct {
        bool quad;
        int face;
        std::string report;
    } cases[] = {
        {false, -1, tris + "face -1 of 2\n"},
        {false, 2, tris + "face 2 of 2\n"},
        {true, 1, quad + "face 1 of 1\n"},
        {true, -1, quad + "face -1 of 1\n"}, // would land on the last triangle's entry
    };
    for (const auto &c : cases) {
        // With two triangles and one quad, an unchecked triangle face 2 would land on the quad's
        // entry.
        ShapeRecords shape = shape_with_faces(2, 1);
        if (c.quad)
            shape.quad_maps = {quad_map(c.face, 0, {0, 0}, {1, 0}, {1, 1}, {0, 1})};
        else
            shape.tris_maps = {tris_map(c.face, 0, {0, 0}, {1, 0}, {0, 1})};
        // The expected report is a regular expression, hence the escapes; the source line number
        // may be any digits.
        EXPECT_FATAL(load("badmap", shape), std::string("^lib/real.cpp\\([0-9]+\\)\\[real_init\\]: ") + c.report);
    }
}

TEST(Real, Bounds)
{
    struct {
        std::vector<Vertex> vertices;
        Vec3 centre;
        // One over the longest side of the bounding box; the centre is the box's midpoint. In the
        // first case the sides are 40, 20 and 0, giving 1/40.
        float scale;
    } cases[] = {
        {{{-10, 0, 5}, {30, 20, 5}}, {10, 10, 5}, 1.0f / 40},
        {{{-3, 0, 0}, {4, 1, 1}}, {0.5f, 0.5f, 0.5f}, 1.0f / 7},
        {{{2, -8, 1}, {0, 0, 0}, {1, 4, -2}}, {1, -2, -0.5f}, 1.0f / 12},
        // No extent: a finite scale.
        {{{7, -7, 3}, {7, -7, 3}}, {7, -7, 3}, 1},
        {{}, {0, 0, 0}, 1},
        // Sums and extents beyond 32 bits.
        {{{INT32_MAX, INT32_MIN, 0}, {INT32_MAX, INT32_MAX, 0}}, {(float)INT32_MAX, -0.5f, 0}, 1.0f / 4294967295.0f},
    };
    for (auto &c : cases) {
        Real real = {};
        real.VertexCount = (int32_t)c.vertices.size();
        real.VertexList = c.vertices.data();
        RealTransform retr = {};
        retr.real = &real;
        real_bounds(&retr);
        EXPECT_VEC3_NEAR(retr.Centre, c.centre);
        EXPECT_FLOAT_EQ(retr.Scale, c.scale);
    }
}

// Long enough for the four-vertex blocks; each extreme sits in another
// vertex of a block, and the last ones in the vertices after the blocks.
TEST(Real, BoundsOfManyVertices)
{
    // Eleven vertices make two blocks of four and three left over, and each extreme visits every
    // position.
    for (int at = 0; at < 11; at++) {
        std::vector<Vertex> vertices(11, Vertex{1, 2, 3});
        vertices[at] = {-100, 2, 300};
        // Offsets 0, 3 and 5 stay distinct modulo 11, so no extreme overwrites another: at 8 they
        // fall on vertices 8, 0 and 2.
        vertices[(at + 5) % 11] = {1, -50, 3};
        vertices[(at + 3) % 11].x = 60;
        ShapeRecords shape;
        shape.vertices = vertices;
        RealTransform *retr = load("bounds11", shape);
        // x spans -100 to 60, y -50 to 2 and z 3 to 300, so z, at 297, sets the scale.
        EXPECT_VEC3_NEAR(retr->Centre, (Vec3{-20, -24, 151.5f})) << "extremes from vertex " << at;
        EXPECT_FLOAT_EQ(retr->Scale, 1.0f / 297) << "extremes from vertex " << at;
        real_free(retr);
    }
}

TEST(Real, InitSetsBounds)
{
    ShapeRecords shape;
    shape.vertices = {{-10, 0, 5}, {30, 20, 5}};
    RealTransform *retr = load("bounds", shape);
    // The first Bounds case again, now showing that real_init fills in the bounds without a
    // separate call.
    EXPECT_VEC3_NEAR(retr->Centre, (Vec3{10, 10, 5}));
    EXPECT_FLOAT_EQ(retr->Scale, 1.0f / 40);
}
