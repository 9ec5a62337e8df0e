// The shape display list: what it draws and how often it binds a texture.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <vector>

#include "scene/scene.h"
#include "scene/shape.h"
#include "tests/fixture.h"
#include "tests/x11/viewer_fixture.h"

// A hand-made shape over four working vertices and three textures of the
// sizes (16, 16), (32, 32) and (64, 32).
class ShapeList : public testing::Test {
protected:
    // GoogleTest builds a fresh fixture for each test, so the scene has to be pointed at this
    // object's own arrays every time.
    void SetUp() override
    {
        viewer_restart();
        // A square in the plane y = 0, listed corner by corner, so the valid vertex indices are 0
        // to 3 and 4 is the first one past the end.
        vertices = {{0, 0, 0}, {100, 0, 0}, {100, 0, 100}, {0, 0, 100}};
        glGenTextures(3, names);
        test_scene()->texture_names = names;
        test_scene()->texture_sizes = sizes;
        list = glGenLists(1);
    }

    // Compiles the shape from the faces and maps given so far.
    std::vector<DrawnPrimitive> compile()
    {
        // Starts from an empty Real on each call, because some tests compile several times. The
        // list pointers below are taken again each time, since adding to a vector may move its
        // storage.
        real = Real{};
        real.TextureCount = 3;
        real.LineFaceCount = (int32_t)lines.size();
        real.LineFaceList = lines.data();
        real.TrisFaceCount = (int32_t)tris.size();
        real.TrisFaceList = tris.data();
        real.QuadFaceCount = (int32_t)quads.size();
        real.QuadFaceList = quads.data();
        // A triangle of texture NONE has no map at all.
        mapped_tris.clear();
        // Leaving a map out does not shift the others, because each map carries its own face
        // index. In SharedTextureIsBoundOnce the map at index 3 belongs to face 4.
        for (const TrisMap &m : tris_maps)
            if (m.Texture != NONE) mapped_tris.push_back(m);
        real.TrisMapCount = (int32_t)mapped_tris.size();
        real.TrisMapList = mapped_tris.data();
        real.QuadMapCount = (int32_t)quad_maps.size();
        real.QuadMapList = quad_maps.data();
        RealTransform *shape = shape_transform(&real, vertices);
        // Zeroed after shape_transform and read before drawn_primitives, so binds covers the
        // shape_list call alone.
        bind_texture_calls = 0;
        shape_list(test_scene(), list, shape, vertices.data());
        binds = bind_texture_calls;
        return drawn_primitives(list);
    }

    // A triangle over vertices 0, 1, 2 with the given texture, or none.
    void add_triangle(int texture)
    {
        // The size before the push is the index of the new triangle, which ties the map to it.
        int face = (int)tris.size();
        tris.push_back(tris_face(0, 1, 2));
        // The corners are in texels, not in 0 to 1: (16, 16) is (1, 1) on the 16 x 16 texture 0
        // but (0.25, 0.5) on the 64 x 32 texture 2.
        tris_maps.push_back(tris_map(face, texture, {0, 0}, {16, 0}, {16, 16}));
    }

    // Differs from -1, which a test passes as the texture of a map that does exist.
    static const int NONE = -100;
    std::vector<Vec3> vertices;
    std::vector<LineFace> lines;
    std::vector<TrisFace> tris;
    std::vector<QuadFace> quads;
    std::vector<TrisMap> tris_maps;
    std::vector<QuadMap> quad_maps;
    // A member and not a local of compile(), because real.TrisMapList still points into it after
    // the call.
    std::vector<TrisMap> mapped_tris;
    GLuint names[3];
    // The scene holds a pointer to this array, so a test can overwrite an entry and the next
    // compile() sees the new size.
    TextureSize sizes[3] = {{16, 16}, {32, 32}, {64, 32}};
    Real real;
    GLuint list;
    int binds = 0;
};

static int count_kind(const std::vector<DrawnPrimitive> &drawn, GLenum kind)
{
    int n = 0;
    for (const DrawnPrimitive &p : drawn) n += p.kind == kind;
    return n;
}

static bool is_black(const DrawnVertex &v)
{
    return v.colour[0] == 0 && v.colour[1] == 0 && v.colour[2] == 0;
}

// One bind is expected although an untextured triangle comes in between and the last face is a
// quad: neither may make the list forget which texture is bound.
TEST_F(ShapeList, SharedTextureIsBoundOnce)
{
    add_triangle(2);
    add_triangle(2);
    add_triangle(2);
    add_triangle(NONE);
    add_triangle(2);
    quads.push_back(quad_face(0, 1, 2, 3));
    quad_maps.push_back(quad_map(0, 2, {0, 0}, {64, 0}, {64, 32}, {32, 16}));
    std::vector<DrawnPrimitive> drawn = compile();
    EXPECT_EQ(binds, 1);
    EXPECT_EQ(count_kind(drawn, GL_LINES), 0) << "no line faces, no lines";

    // The quad after the triangles still divides by texture 2's (64, 32).
    bool found = false;
    // The triangles use vertices 0 to 2 only, so a corner at vertex 3 can come only from the quad.
    // Its texel (32, 16) over (64, 32) gives (0.5, 0.5).
    for (const DrawnPrimitive &p : drawn)
        for (const DrawnVertex &v : p.vertices)
            if (vec3_near(v.position, Vec3{0, 0, 100}, 0.05f)) {
                EXPECT_FLOAT_EQ(v.texcoord[0], 0.5f);
                EXPECT_FLOAT_EQ(v.texcoord[1], 0.5f);
                found = true;
            }
    EXPECT_TRUE(found) << "the quad's fourth corner is drawn";

    // Textured faces leave the colour alone, so the white of the lines lasts
    // until the untextured fourth triangle sets black.
    ASSERT_GE(drawn.size(), 4u);
    for (int i = 0; i < 3; i++) EXPECT_FALSE(is_black(drawn[i].vertices[0])) << i;
    EXPECT_TRUE(is_black(drawn[3].vertices[0]));
}

TEST_F(ShapeList, ChangingTextureBindsAgain)
{
    add_triangle(0);
    add_triangle(1);
    add_triangle(0);
    compile();
    // Texture 0 is bound a second time after texture 1, as faces are not grouped by texture.
    EXPECT_EQ(binds, 3);
}

TEST_F(ShapeList, LinesWhiteInOnePrimitiveGroup)
{
    lines = {line_face(0, 1), line_face(2, 3)};
    std::vector<DrawnPrimitive> drawn = compile();
    // Each segment counts as an entry of its own, and stopping here on a wrong count protects the
    // drawn[1] accesses below.
    ASSERT_EQ(count_kind(drawn, GL_LINES), 2);
    EXPECT_EQ(count_kind(drawn, GL_POLYGON), 0);
    EXPECT_TRUE(vec3_near(drawn[1].vertices[0].position, Vec3{100, 0, 100}, 0.05f));
    EXPECT_TRUE(vec3_near(drawn[1].vertices[1].position, Vec3{0, 0, 100}, 0.05f));
    for (int c = 0; c < 4; c++) EXPECT_EQ(drawn[0].vertices[0].colour[c], 1.0f);
    EXPECT_EQ(binds, 0);
}

TEST_F(ShapeList, TexelCoordinatesDividedByUploadedSize)
{
    // 20 x 10 uploaded as 32 x 16 (the padded size), or with -s as 20 x 10.
    for (TextureSize size : {TextureSize{32, 16}, TextureSize{20, 10}}) {
        sizes[1] = size;
        tris.clear();
        tris_maps.clear();
        tris.push_back(tris_face(0, 1, 2));
        tris_maps.push_back(tris_map(0, 1, {0, 0}, {20, 0}, {20, 10}));
        std::vector<DrawnPrimitive> drawn = compile();
        ASSERT_EQ(count_kind(drawn, GL_POLYGON), 1);
        const DrawnVertex &corner = drawn[0].vertices[2];
        ASSERT_TRUE(vec3_near(corner.position, Vec3{100, 0, 100}, 0.05f));
        // For 32 x 16 both coordinates are 0.625 (20 / 32 and 10 / 16); for 20 x 10 both are 1.
        EXPECT_FLOAT_EQ(corner.texcoord[0], 20.0f / size.width);
        EXPECT_FLOAT_EQ(corner.texcoord[1], 10.0f / size.height);
    }
}

TEST_F(ShapeList, FacesWithVertexIndexOutsideTheListAreLeftOut)
{
    // Only the last line has both ends within 0 to 3, so the first primitive drawn must start at
    // vertex 1, (100, 0, 0).
    lines = {line_face(0, 4), line_face(-1, 1), line_face(1, 2)};
    tris.push_back(tris_face(0, 1, 99));
    tris_maps.push_back(tris_map(0, 0, {0, 0}, {1, 0}, {1, 1}));
    tris.push_back(tris_face(0, 1, 2));
    // One bad index drops the whole quad, so the single polygon expected below is the second
    // triangle, which has no map.
    quads.push_back(quad_face(0, 1, 2, -7));
    std::vector<DrawnPrimitive> drawn = compile();
    ASSERT_EQ(count_kind(drawn, GL_LINES), 1);
    EXPECT_TRUE(vec3_near(drawn[0].vertices[0].position, Vec3{100, 0, 0}, 0.05f));
    EXPECT_EQ(count_kind(drawn, GL_POLYGON), 1);
}

TEST_F(ShapeList, MapWithTextureOutsideTheListDrawsTheFaceBlack)
{
    // With three textures the valid indices are 0 to 2, so 3 is just past the end and -1 just
    // before the start. The face must still be drawn, without any bind.
    for (int texture : {3, -1, 32767}) {
        tris.clear();
        tris_maps.clear();
        add_triangle(texture);
        std::vector<DrawnPrimitive> drawn = compile();
        ASSERT_EQ(count_kind(drawn, GL_POLYGON), 1) << texture;
        EXPECT_TRUE(is_black(drawn[0].vertices[0])) << texture;
        EXPECT_EQ(binds, 0) << texture;
    }
}
