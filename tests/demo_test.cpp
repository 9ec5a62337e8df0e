// The demo character: loaded as the viewer loads it, every pose of every
// motion played, and the figure checked for what a user would see broken.
#include <math.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "lib/character.h"
#include "lib/motn.h"
#include "lib/real.h"
#include "lib/skel.h"
#include "lib/skin.h"
#include "tests/character_files.h"
#include "tests/fixture.h"
#include "write/demo_figure.h"
#include "tools/kit/image.h"
#include "tools/kit/whole.h"

namespace {

// The demo files written into the fixture folder, once per process.
const std::string &demo_dir()
{
    static std::string dir;
    if (dir.empty()) {
        dir = fixture_dir() + "demo/";
        mkdir(dir.c_str(), 0777);
        static DemoCharacter dc;
        demo_build(&dc, 0);
        if (!demo_write(dir, dc)) abort();
    }
    return dir;
}

typedef Character Loaded;

// The viewer's start-up sequence up to the first deformation; the
// character's instance plays with slerp_steps steps.
Loaded &load(const std::string &bed_path, int slerp_steps)
{
    Loaded &c = *character_load(bed_path.c_str());
    c.pose->SlerpStepCount = slerp_steps;
    return c;
}

float distance(Vec3 a, Vec3 b)
{
    return sqrtf((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// Broken-figure checks of one deformed state: every vertex finite and
// within reach of the figure; every limb as long as it should be and its
// joint hanging at its offset's distance from the parent's end.
::testing::AssertionResult figure_sound(const Loaded &c)
{
    const Real *real = c.retr->real;
    for (int v = 0; v < real->VertexCount; v++) {
        Vec3 p = c.pose->VertexList[v];
        if (!isfinite(p.x) || !isfinite(p.y) || !isfinite(p.z))
            return ::testing::AssertionFailure() << "vertex " << v << " is not finite";
        if (fabsf(p.x) > 1900 || fabsf(p.y) > 1900 || fabsf(p.z) > 1900)
            return ::testing::AssertionFailure() << "vertex " << v << " at (" << p.x << ", " << p.y << ", " << p.z
                                                 << ") is far from the figure";
    }
    const Skeleton *skel = c.sktr->skel;
    for (int i = 0; i < skel->LimbCount; i++) {
        const Limb &l = skel->LimbList[i];
        if (l.Parent < 0) continue;
        Vec3 S = c.pose->LimbListS[i], E = c.pose->LimbListE[i], Ep = c.pose->LimbListE[l.Parent];
        float offset = sqrtf((float)l.Offset.x * l.Offset.x + (float)l.Offset.y * l.Offset.y +
                             (float)l.Offset.z * l.Offset.z);
        if (fabsf(distance(S, Ep) - offset) > 0.5f || fabsf(distance(S, E) - l.Length) > 0.5f)
            return ::testing::AssertionFailure() << "limb " << i << " is detached or stretched";
    }
    return ::testing::AssertionSuccess();
}

// The angle in degrees between two rotations (of any length).
double turn_between(Quaternion a, Quaternion b)
{
    double d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    double n = sqrt((a.x * a.x + a.y * a.y + a.z * a.z + a.w * a.w) * (b.x * b.x + b.y * b.y + b.z * b.z + b.w * b.w));
    return 2 * acos(fmin(1.0, fabs(d) / n)) * 180 / M_PI;
}

} // namespace

TEST(DemoCharacter, StandsUprightInItsRestPose)
{
    Loaded &c = load(demo_dir() + "kep.bed", 5);
    const Real *real = c.retr->real;
    ASSERT_GT(real->VertexCount, 0);
    for (int v = 0; v < real->VertexCount; v++) {
        const Vertex &iv = real->VertexList[v];
        ASSERT_TRUE(vec3_near(c.pose->VertexList[v], Vec3{(float)iv.x, (float)iv.y, (float)iv.z}, 0.05f)) << v;
    }
    EXPECT_TRUE(figure_sound(c));
    const Vec3 *E = c.pose->LimbListE;
    EXPECT_GT(E[DEMO_HEAD].z, E[DEMO_NECK].z);
    EXPECT_GT(E[DEMO_NECK].z, E[DEMO_CHEST].z);
    EXPECT_GT(E[DEMO_CHEST].z, E[DEMO_SPINE].z);
    EXPECT_GT(E[DEMO_SPINE].z, E[DEMO_L_HAND].z);
    EXPECT_LT(E[DEMO_L_FOOT].y, E[DEMO_L_SHIN].y); // toes to the front, towards the viewer
    EXPECT_GT(E[DEMO_L_HAND].x, 0);                // the figure's left is the viewer's right
    EXPECT_LT(E[DEMO_R_HAND].x, 0);
    EXPECT_NEAR(c.retr->Scale * 1770, 1.0, 0.05); // the height is the largest extent
}

TEST(DemoCharacter, PlaysEveryPoseOfEveryMotion)
{
    Loaded &c = load(demo_dir() + "kep.bed", 2);
    const std::vector<std::string> names = motion_names(c.motions);
    EXPECT_EQ(names, (std::vector<std::string>{"STAND_2", "WALK", "RUN", "WAVE", "JUMP"}));
    const int limbs = c.sktr->skel->LimbCount;
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        Motn *m = motn_find(c.motions, name.c_str());
        const int poses = m->motn.PoseCount;
        EXPECT_EQ((int)m->motn.LimbCount, limbs);
        EXPECT_GE(poses, 12);
        double widest = 0, largest_step = 0;
        std::vector<Quaternion> first(limbs), previous(limbs);
        for (int p = 0; p <= poses; p++) {
            motn_start_pose(m, c.pose, p % poses);
            while (!motn_next(c.pose)) {
                skel_deform(c.sktr, c.pose);
                ASSERT_TRUE(figure_sound(c)) << "between poses, towards pose " << p;
            }
            skel_deform(c.sktr, c.pose);
            ASSERT_TRUE(figure_sound(c)) << "pose " << p;
            for (int l = 0; l < limbs; l++) {
                Quaternion q = c.pose->BQuaternionList[l];
                if (p == 0) first[l] = q;
                else largest_step = fmax(largest_step, turn_between(previous[l], q));
                widest = fmax(widest, turn_between(first[l], q));
                previous[l] = q;
            }
        }
        // It moves, and smoothly, the last pose leading back into the first.
        EXPECT_GT(widest, 25);
        EXPECT_LT(largest_step, 30) << "largest turn of a limb from one pose to the next";
    }
}

TEST(DemoCharacter, ShapeShowsEveryKindOfFace)
{
    Loaded &c = load(demo_dir() + "kep.bed", 5);
    const Real *real = c.retr->real;
    EXPECT_GT(real->LineFaceCount, 0);
    EXPECT_GT(real->TrisFaceCount, 0);
    EXPECT_GT(real->QuadFaceCount, 0);
    for (int i = 0; i < real->LineFaceCount; i++)
        for (int16_t v : real->LineFaceList[i].Index) ASSERT_TRUE(v >= 0 && v < real->VertexCount);
    for (int i = 0; i < real->TrisFaceCount; i++)
        for (int16_t v : real->TrisFaceList[i].Index) ASSERT_TRUE(v >= 0 && v < real->VertexCount);
    for (int i = 0; i < real->QuadFaceCount; i++)
        for (int16_t v : real->QuadFaceList[i].Index) ASSERT_TRUE(v >= 0 && v < real->VertexCount);

    // Texel coordinates stay inside their image: past it a padded texture
    // shows its grey filler.
    ASSERT_GE(real->TextureCount, 3);
    auto inside = [&](int texture, const TexCoord &uv) {
        if (texture < 0 || texture >= real->TextureCount) return false;
        const Texture &t = real->TextureList[texture];
        return uv.u >= 0 && uv.v >= 0 && uv.u <= t.width && uv.v <= t.height;
    };
    for (int i = 0; i < real->TrisMapCount; i++)
        for (const TexCoord &uv : real->TrisMapList[i].Corner) ASSERT_TRUE(inside(real->TrisMapList[i].Texture, uv));
    for (int i = 0; i < real->QuadMapCount; i++)
        for (const TexCoord &uv : real->QuadMapList[i].Corner) ASSERT_TRUE(inside(real->QuadMapList[i].Texture, uv));
    int untextured = 0;
    for (int f = 0; f < c.retr->FaceCount; f++) untextured += c.retr->MapList[f].Kind == 0;
    EXPECT_GT(untextured, 0);
    EXPECT_LT(untextured, c.retr->FaceCount / 4);

    // One texture needs padding (so -s changes the picture) and one has
    // transparent texels (so the alpha test does).
    bool padded = false, transparent = false;
    for (int i = 0; i < real->TextureCount; i++) {
        const Texture &t = real->TextureList[i];
        padded |= (t.width & (t.width - 1)) != 0 || (t.height & (t.height - 1)) != 0;
        transparent |= memchr(t.bitmap, 255, (size_t)t.width * t.height) != NULL;
    }
    EXPECT_TRUE(padded);
    EXPECT_TRUE(transparent);
}

// Every triangle, and each of the two triangles a quad is drawn as, has an
// area: a consumer's clean-up turns a triangle of no area into a line.
TEST(DemoCharacter, NoTriangleWithoutArea)
{
    for (int stress : {0, 30000}) {
        SCOPED_TRACE(stress);
        static DemoCharacter dc;
        demo_build(&dc, stress);
        const std::vector<Vertex> &v = dc.real.vertices;
        auto flat = [&](int a, int b, int c) {
            int64_t ux = v[b].x - v[a].x, uy = v[b].y - v[a].y, uz = v[b].z - v[a].z;
            int64_t wx = v[c].x - v[a].x, wy = v[c].y - v[a].y, wz = v[c].z - v[a].z;
            return uy * wz - uz * wy == 0 && uz * wx - ux * wz == 0 && ux * wy - uy * wx == 0;
        };
        int without_area = 0;
        for (const TrisFace &f : dc.real.tris) without_area += flat(f.Index[0], f.Index[1], f.Index[2]);
        for (const QuadFace &f : dc.real.quads)
            without_area += flat(f.Index[0], f.Index[1], f.Index[2]) + flat(f.Index[0], f.Index[2], f.Index[3]);
        EXPECT_EQ(without_area, 0);
    }
}

TEST(DemoCharacter, StressFigureScalesItsMesh)
{
    struct Case {
        int triangles;
        bool all_drawn;
    } cases[] = {{30000, true}, {60000, false}, {300000, false}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.triangles);
        static DemoCharacter dc;
        demo_build(&dc, k.triangles);
        int triangles = (int)(dc.real.tris.size() + 2 * dc.real.quads.size());
        int vertices = (int)dc.real.vertices.size();
        EXPECT_LE(dc.drawn_vertices, FORMAT_MAX_VERTICES);
        // "About N": a quad is two triangles.
        EXPECT_NEAR(triangles, k.triangles, 1);
        if (k.all_drawn) {
            EXPECT_NEAR(triangles, k.triangles, k.triangles * 0.3);
            EXPECT_EQ(vertices, dc.drawn_vertices);
        } else {
            EXPECT_NEAR(vertices, k.triangles / 2, k.triangles * 0.01);
        }
        std::string dir = fixture_dir() + "stress" + std::to_string(k.triangles) + "/";
        mkdir(dir.c_str(), 0777);
        ASSERT_TRUE(demo_write(dir, dc));
        Loaded &c = load(dir + "kep.bed", 1);
        EXPECT_EQ(c.retr->real->VertexCount, vertices);
        Motn *walk = motn_find(c.motions, "WALK");
        motn_start_pose(walk, c.pose, 3);
        motn_next(c.pose);
        skel_deform(c.sktr, c.pose);
        EXPECT_TRUE(figure_sound(c));
    }
}

TEST(DemoCharacter, ScreenshotConvertsToPng)
{
    // 2 x 2 pixels, bottom row first, blue-green-red: bottom-left red,
    // bottom-right green, top-left blue, top-right white.
    const Bytes tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 24, 0, // header
                       0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255};     // pixels
    std::string error, png_path = fixture_dir() + "shot.png";
    RgbImage image;
    ASSERT_TRUE(tga_read(fixture_file("shot.tga", tga), &image, &error)) << error;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(png_encode(PixelRows{image.rgb.data(), image.width, image.height, 3, image.width * 3}, true, &bytes));
    int reason = 0;
    ASSERT_TRUE(whole_write_file(png_path, bytes.data(), bytes.size(), &reason)) << whole_reason(reason);

    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(png_read(png_path, PIXELS_RGB, false, &width, &height, &rgb, &error)) << error;
    EXPECT_EQ(width, 2);
    EXPECT_EQ(height, 2);
    EXPECT_EQ(rgb, (std::vector<uint8_t>{0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255, 0}));

    // What the converter refuses: run-length packed, 32-bit, cut short.
    Bytes packed = tga, deep = tga, short_file(tga.begin(), tga.end() - 1);
    packed[2] = 10;
    deep[16] = 32;
    for (const Bytes *bad : {&packed, &deep, &short_file})
        EXPECT_FALSE(tga_read(fixture_file("bad.tga", *bad), &image, &error));
    EXPECT_FALSE(tga_read(fixture_dir() + "missing.tga", &image, &error));
}
