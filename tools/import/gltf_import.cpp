// glTF 2.0 import into the character records.
#include "tools/import/gltf_import.h"

#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>

#define TINYGLTF_NO_INCLUDE_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#include <png.h>
#include <stb_image.h>
#include <tiny_gltf.h>

#include "lib/diag.h"
#include "lib/palette.h"

// ---------------------------------------------------------------------------
// Double-precision geometry. Matrices are glTF's: column-major 4 x 4, column
// vectors multiplied from the right.

struct D3 {
    double x, y, z;
};
struct DQ {
    double x, y, z, w;
};
struct M4 {
    double m[16];
};

static D3 d3_add(D3 a, D3 b)
{
    return D3{a.x + b.x, a.y + b.y, a.z + b.z};
}
static D3 d3_sub(D3 a, D3 b)
{
    return D3{a.x - b.x, a.y - b.y, a.z - b.z};
}
static D3 d3_mul(D3 a, double s)
{
    return D3{a.x * s, a.y * s, a.z * s};
}
static double d3_dot(D3 a, D3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
static double d3_len(D3 a)
{
    return sqrt(d3_dot(a, a));
}

static DQ dq_mul(DQ a, DQ b)
{
    return DQ{a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
              a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
static DQ dq_conj(DQ q)
{
    return DQ{-q.x, -q.y, -q.z, q.w};
}
static DQ dq_normal(DQ q)
{
    double n = sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (!(n > 1e-12) || !isfinite(n)) return DQ{0, 0, 0, 1};
    return DQ{q.x / n, q.y / n, q.z / n, q.w / n};
}
static D3 dq_rotate(DQ q, D3 v)
{
    DQ p = dq_mul(dq_mul(q, DQ{v.x, v.y, v.z, 0}), dq_conj(q));
    return D3{p.x, p.y, p.z};
}
// The angle in degrees between two unit rotations.
static double dq_angle(DQ a, DQ b)
{
    double c = fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
    return 2 * acos(std::min(1.0, c)) * 180.0 / M_PI;
}
static DQ dq_axis(double radians, int axis)
{
    double s = sin(radians / 2);
    return DQ{axis == 0 ? s : 0, axis == 1 ? s : 0, axis == 2 ? s : 0, cos(radians / 2)};
}
static DQ dq_slerp(DQ a, DQ b, double t)
{
    double c = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    if (c < 0) {
        c = -c;
        b = DQ{-b.x, -b.y, -b.z, -b.w};
    }
    double s0 = 1 - t, s1 = t;
    if (c < 0.9999) {
        double w = acos(c), sw = sin(w);
        s0 = sin((1 - t) * w) / sw;
        s1 = sin(t * w) / sw;
    }
    return dq_normal(DQ{s0 * a.x + s1 * b.x, s0 * a.y + s1 * b.y, s0 * a.z + s1 * b.z, s0 * a.w + s1 * b.w});
}

// The viewer's limb rotation from three angle bytes: about Y, then X, then Z.
static DQ angle_bytes_rotation(int x, int y, int z)
{
    const double unit = 2 * M_PI / 256;
    return dq_mul(dq_axis(z * unit, 2), dq_mul(dq_axis(x * unit, 0), dq_axis(y * unit, 1)));
}

static double wrap_turn(double bytes)
{
    bytes = fmod(bytes, 256.0);
    if (bytes < 0) bytes += 256;
    return bytes;
}

// Signed size of a byte angle, for preferring small angles among equal rotations.
static int byte_magnitude(int b)
{
    return b > 128 ? 256 - b : b;
}

struct AngleBytes {
    uint8_t x, y, z;
};

// The angle bytes whose rotation is nearest to q; among rotations equally
// near (the two Euler solutions, gimbal lock) the smallest angles.
static AngleBytes rotation_angle_bytes(DQ q, double *error_degrees)
{
    q = dq_normal(q);
    // R = Rz(c) Rx(a) Ry(b): R21 = sin a, R20 = -cos a sin b, R22 = cos a cos b,
    // R01 = -sin c cos a, R11 = cos c cos a.
    double x = q.x, y = q.y, z = q.z, w = q.w;
    double r01 = 2 * (x * y - z * w), r11 = 1 - 2 * (x * x + z * z);
    double r20 = 2 * (x * z - y * w), r21 = 2 * (y * z + x * w), r22 = 1 - 2 * (x * x + y * y);
    double r00 = 1 - 2 * (y * y + z * z), r10 = 2 * (x * y + z * w);
    std::vector<D3> solutions; // (a, b, c) in radians
    double a = asin(std::max(-1.0, std::min(1.0, r21)));
    if (fabs(r21) > 0.999999) {
        // Gimbal lock: only c + b (or c - b) is defined; b = 0.
        double c = atan2(r10, r00);
        solutions.push_back(D3{a, 0, c});
    } else {
        double b = atan2(-r20, r22), c = atan2(-r01, r11);
        solutions.push_back(D3{a, b, c});
        solutions.push_back(D3{M_PI - a, b + M_PI, c + M_PI});
    }
    const double per_byte = 256 / (2 * M_PI);
    AngleBytes best = {0, 0, 0};
    double best_error = 1e9;
    int best_size = 1 << 30;
    for (const D3 &s : solutions) {
        double fa = floor(s.x * per_byte), fb = floor(s.y * per_byte), fc = floor(s.z * per_byte);
        for (int k = 0; k < 27; k++) {
            int ia = (int)wrap_turn(fa + k % 3 - (k % 3 == 2 ? 3 : 0));
            int ib = (int)wrap_turn(fb + (k / 3) % 3 - ((k / 3) % 3 == 2 ? 3 : 0));
            int ic = (int)wrap_turn(fc + k / 9 - (k / 9 == 2 ? 3 : 0));
            double e = dq_angle(angle_bytes_rotation(ia, ib, ic), q);
            int size = byte_magnitude(ia) + byte_magnitude(ib) + byte_magnitude(ic);
            // Within a thousandth of a degree (the float precision of the
            // model's rotations) two rotations count as the same.
            if (e < best_error - 1e-3 || (e < best_error + 1e-3 && size < best_size)) {
                best_error = std::min(e, best_error);
                best_size = size;
                best = AngleBytes{(uint8_t)ia, (uint8_t)ib, (uint8_t)ic};
            }
        }
    }
    *error_degrees = dq_angle(angle_bytes_rotation(best.x, best.y, best.z), q);
    return best;
}

static M4 m4_identity()
{
    M4 r = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    return r;
}
static M4 m4_mul(const M4 &a, const M4 &b)
{
    M4 r;
    for (int c = 0; c < 4; c++)
        for (int row = 0; row < 4; row++) {
            double s = 0;
            for (int k = 0; k < 4; k++) s += a.m[k * 4 + row] * b.m[c * 4 + k];
            r.m[c * 4 + row] = s;
        }
    return r;
}
static D3 m4_point(const M4 &a, D3 p)
{
    return D3{a.m[0] * p.x + a.m[4] * p.y + a.m[8] * p.z + a.m[12],
              a.m[1] * p.x + a.m[5] * p.y + a.m[9] * p.z + a.m[13],
              a.m[2] * p.x + a.m[6] * p.y + a.m[10] * p.z + a.m[14]};
}
// Inverse of an affine matrix; false if it is singular, or so near it
// (flattened to within float rounding, as by a scale of 0 somewhere above)
// that its inverse would be rounding noise.
static bool m4_inverse_affine(const M4 &a, M4 *out)
{
    const double *m = a.m;
    double det = m[0] * (m[5] * m[10] - m[9] * m[6]) - m[4] * (m[1] * m[10] - m[9] * m[2]) +
                 m[8] * (m[1] * m[6] - m[5] * m[2]);
    double columns = sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]) * sqrt(m[4] * m[4] + m[5] * m[5] + m[6] * m[6]) *
                     sqrt(m[8] * m[8] + m[9] * m[9] + m[10] * m[10]);
    if (!(fabs(det) > 1e-300) || !isfinite(det) || !(fabs(det) > 1e-9 * columns)) return false;
    double inv[9] = {(m[5] * m[10] - m[9] * m[6]) / det, -(m[1] * m[10] - m[9] * m[2]) / det,
                     (m[1] * m[6] - m[5] * m[2]) / det,  -(m[4] * m[10] - m[8] * m[6]) / det,
                     (m[0] * m[10] - m[8] * m[2]) / det, -(m[0] * m[6] - m[4] * m[2]) / det,
                     (m[4] * m[9] - m[8] * m[5]) / det,  -(m[0] * m[9] - m[8] * m[1]) / det,
                     (m[0] * m[5] - m[4] * m[1]) / det};
    M4 r = m4_identity();
    for (int c = 0; c < 3; c++)
        for (int row = 0; row < 3; row++) r.m[c * 4 + row] = inv[c * 3 + row];
    for (int row = 0; row < 3; row++)
        r.m[12 + row] = -(r.m[row] * m[12] + r.m[4 + row] * m[13] + r.m[8 + row] * m[14]);
    *out = r;
    return true;
}
static M4 m4_from_trs(D3 t, DQ q, D3 s)
{
    double x = q.x, y = q.y, z = q.z, w = q.w;
    M4 r = {{(1 - 2 * (y * y + z * z)) * s.x, 2 * (x * y + z * w) * s.x, 2 * (x * z - y * w) * s.x, 0,
             2 * (x * y - z * w) * s.y, (1 - 2 * (x * x + z * z)) * s.y, 2 * (y * z + x * w) * s.y, 0,
             2 * (x * z + y * w) * s.z, 2 * (y * z - x * w) * s.z, (1 - 2 * (x * x + y * y)) * s.z, 0,
             t.x, t.y, t.z, 1}};
    return r;
}
// The rotation of an affine matrix's linear part, its scale and shear
// removed (Gram-Schmidt from the Y axis, the limbs' own axis).
static DQ m4_rotation(const M4 &a)
{
    D3 cx = {a.m[0], a.m[1], a.m[2]}, cy = {a.m[4], a.m[5], a.m[6]};
    double ly = d3_len(cy);
    if (!(ly > 1e-300)) return DQ{0, 0, 0, 1};
    cy = d3_mul(cy, 1 / ly);
    cx = d3_sub(cx, d3_mul(cy, d3_dot(cx, cy)));
    double lx = d3_len(cx);
    if (!(lx > 1e-300)) return DQ{0, 0, 0, 1};
    cx = d3_mul(cx, 1 / lx);
    D3 cz = {cx.y * cy.z - cx.z * cy.y, cx.z * cy.x - cx.x * cy.z, cx.x * cy.y - cx.y * cy.x};
    double m00 = cx.x, m11 = cy.y, m22 = cz.z, tr = m00 + m11 + m22;
    DQ q;
    if (tr > 0) {
        double s = sqrt(tr + 1) * 2;
        q = DQ{(cy.z - cz.y) / s, (cz.x - cx.z) / s, (cx.y - cy.x) / s, s / 4};
    } else if (m00 > m11 && m00 > m22) {
        double s = sqrt(1 + m00 - m11 - m22) * 2;
        q = DQ{s / 4, (cy.x + cx.y) / s, (cz.x + cx.z) / s, (cy.z - cz.y) / s};
    } else if (m11 > m22) {
        double s = sqrt(1 + m11 - m00 - m22) * 2;
        q = DQ{(cy.x + cx.y) / s, s / 4, (cz.y + cy.z) / s, (cz.x - cx.z) / s};
    } else {
        double s = sqrt(1 + m22 - m00 - m11) * 2;
        q = DQ{(cz.x + cx.z) / s, (cz.y + cy.z) / s, s / 4, (cx.y - cy.x) / s};
    }
    return dq_normal(q);
}
static D3 m4_translation(const M4 &a)
{
    return D3{a.m[12], a.m[13], a.m[14]};
}
static double m4_det3(const M4 &a)
{
    const double *m = a.m;
    return m[0] * (m[5] * m[10] - m[9] * m[6]) - m[4] * (m[1] * m[10] - m[9] * m[2]) +
           m[8] * (m[1] * m[6] - m[5] * m[2]);
}

// ---------------------------------------------------------------------------
// Reading the glTF: every index and every byte range is checked here, before
// anything is used.

#define BAD(condition, ...) FATAL_IF(condition, __VA_ARGS__)

struct Model {
    tinygltf::Model g;
    std::vector<int> parent; // of every node, -1 for a scene root
};

// Deeply nested JSON is refused before the parser and the library's walks
// over it, which recurse.
static void json_depth_check(const char *text, size_t size)
{
    int depth = 0;
    bool in_string = false;
    for (size_t i = 0; i < size; i++) {
        char ch = text[i];
        if (in_string) {
            if (ch == '\\') i++;
            else if (ch == '"') in_string = false;
        } else if (ch == '"') {
            in_string = true;
        } else if (ch == '[' || ch == '{') {
            BAD(++depth > 64, "the JSON nests more than 64 levels deep");
        } else if (ch == ']' || ch == '}') {
            depth--;
        }
    }
}

static uint32_t get_u32(const uint8_t *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

struct FsContext {
    bool allow_files;
};

static bool fs_exists(const std::string &path, void *user)
{
    struct stat st;
    return ((FsContext *)user)->allow_files && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
static std::string fs_expand(const std::string &path, void *)
{
    return path;
}
// Only regular files, and none larger than the format could use: a name such
// as /dev/zero must not be read forever.
static bool fs_read(std::vector<unsigned char> *out, std::string *err, const std::string &path, void *user)
{
    if (!((FsContext *)user)->allow_files) {
        *err = "files beside the model are not read here: " + path;
        return false;
    }
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        *err = "cannot read " + path;
        return false;
    }
    if (st.st_size > (off_t)1 << 30) {
        *err = path + " is larger than 1 GiB";
        return false;
    }
    FILE *fp = fopen(path.c_str(), "rb");
    if (!fp) {
        *err = "cannot read " + path;
        return false;
    }
    out->resize((size_t)st.st_size);
    bool ok = out->empty() || fread(out->data(), 1, out->size(), fp) == out->size();
    fclose(fp);
    if (!ok) *err = "cannot read " + path;
    return ok;
}
static bool fs_write(std::string *err, const std::string &, const std::vector<unsigned char> &, void *)
{
    *err = "not written";
    return false;
}

// Images are decoded here, sized first, so that a huge image is refused
// before its pixels are allocated.
static bool image_load(tinygltf::Image *image, const int index, std::string *err, std::string *, int, int,
                       const unsigned char *bytes, int size, void *user)
{
    const int max_side = *(const int *)user;
    int w = 0, h = 0, n = 0;
    // PNG through libpng, which inflates no more than the image holds (a
    // small file may inflate to gigabytes); JPEG through stb.
    if (size >= 8 && memcmp(bytes, "\x89PNG", 4) == 0) {
        png_image png;
        memset(&png, 0, sizeof png);
        png.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&png, bytes, (size_t)size)) {
            *err = "image " + std::to_string(index) + " is not a PNG image it can read";
            return false;
        }
        if (png.width == 0 || png.height == 0 || png.width > (unsigned)max_side || png.height > (unsigned)max_side) {
            *err = "image " + std::to_string(index) + " is " + std::to_string(png.width) + " x " +
                   std::to_string(png.height) + " texels, over the limit of " + std::to_string(max_side) + " a side";
            png_image_free(&png);
            return false;
        }
        png.format = PNG_FORMAT_RGBA;
        image->image.assign(PNG_IMAGE_SIZE(png), 0);
        if (!png_image_finish_read(&png, nullptr, image->image.data(), 0, nullptr)) {
            *err = "image " + std::to_string(index) + " cannot be decoded: " + png.message;
            png_image_free(&png);
            return false;
        }
        image->width = (int)png.width;
        image->height = (int)png.height;
        image->component = 4;
        image->bits = 8;
        image->pixel_type = TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE;
        return true;
    }
    if (!stbi_info_from_memory(bytes, size, &w, &h, &n)) {
        *err = "image " + std::to_string(index) + " is not an image this importer reads (PNG or JPEG)";
        return false;
    }
    if (w <= 0 || h <= 0 || w > max_side || h > max_side) {
        *err = "image " + std::to_string(index) + " is " + std::to_string(w) + " x " + std::to_string(h) +
               " texels, over the limit of " + std::to_string(max_side) + " a side";
        return false;
    }
    unsigned char *pixels = stbi_load_from_memory(bytes, size, &w, &h, &n, 4);
    if (!pixels) {
        *err = "image " + std::to_string(index) + " cannot be decoded";
        return false;
    }
    image->width = w;
    image->height = h;
    image->component = 4;
    image->bits = 8;
    image->pixel_type = TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE;
    image->image.assign(pixels, pixels + (size_t)w * h * 4);
    stbi_image_free(pixels);
    return true;
}

static void model_load(const uint8_t *data, size_t size, const std::string &base_dir, const ImportOptions &options,
                       Model *model)
{
    BAD(size > 0xffffffffu, "the model is larger than 4 GiB");
    bool binary = size >= 4 && memcmp(data, "glTF", 4) == 0;
    if (binary) {
        BAD(size < 20, "the .glb is shorter than its header");
        uint32_t json_size = get_u32(data + 12);
        BAD(get_u32(data + 16) != 0x4E4F534A || json_size > size - 20, "the .glb has no whole JSON chunk");
        json_depth_check((const char *)data + 20, json_size);
    } else {
        json_depth_check((const char *)data, size);
    }
    tinygltf::TinyGLTF loader;
    static FsContext context;
    context.allow_files = options.allow_files;
    loader.SetFsCallbacks(tinygltf::FsCallbacks{fs_exists, fs_expand, fs_read, fs_write, &context});
    static int max_side;
    max_side = options.max_image_side;
    loader.SetImageLoader(image_load, &max_side);
    std::string err, warn;
    bool ok = binary ? loader.LoadBinaryFromMemory(&model->g, &err, &warn, data, (unsigned)size, base_dir)
                     : loader.LoadASCIIFromString(&model->g, &err, &warn, (const char *)data, (unsigned)size,
                                                  base_dir);
    if (!ok && err.empty()) err = warn;
    while (!err.empty() && (err.back() == '\n' || err.back() == ' ')) err.pop_back();
    for (char &ch : err)
        if (ch == '\n') ch = ';';
    BAD(!ok, "the model cannot be read: %s", err.c_str());

    // Extensions the model cannot be read without, other than those that
    // change nothing here (quantised attributes are read as any accessor;
    // unlit materials keep their base colour).
    const tinygltf::Model &g = model->g;
    for (const std::string &ext : g.extensionsRequired)
        BAD(ext != "KHR_mesh_quantization" && ext != "KHR_materials_unlit",
            "the model requires the extension %s, which is not imported", ext.c_str());

    // The node tree: one parent each, no cycles.
    int n = (int)g.nodes.size();
    model->parent.assign(n, -1);
    for (int i = 0; i < n; i++)
        for (int child : g.nodes[i].children) {
            BAD(child < 0 || child >= n, "node %d names the child %d, which does not exist", i, child);
            BAD(model->parent[child] >= 0 || child == i, "node %d is a child of more than one node (or of itself)",
                child);
            model->parent[child] = i;
        }
    for (int i = 0; i < n; i++) {
        int steps = 0;
        for (int p = model->parent[i]; p >= 0; p = model->parent[p])
            BAD(++steps > n, "the node hierarchy is cyclic (node %d is its own ancestor)", i);
    }
}

// One accessor's elements as doubles, components per element in *width.
static std::vector<double> accessor_read(const Model &model, int index, const char *what, int *width)
{
    const tinygltf::Model &g = model.g;
    BAD(index < 0 || index >= (int)g.accessors.size(), "%s names the accessor %d, which does not exist", what,
        index);
    const tinygltf::Accessor &a = g.accessors[index];
    BAD(a.sparse.isSparse, "accessor %d (%s) is sparse, which is not imported", index, what);
    BAD(a.bufferView < 0 || a.bufferView >= (int)g.bufferViews.size(),
        "accessor %d (%s) has no buffer view it can be read from", index, what);
    const tinygltf::BufferView &v = g.bufferViews[a.bufferView];
    BAD(v.buffer < 0 || v.buffer >= (int)g.buffers.size(), "buffer view %d names the buffer %d, which does not exist",
        a.bufferView, v.buffer);
    const std::vector<unsigned char> &buffer = g.buffers[v.buffer].data;
    BAD(v.byteOffset > buffer.size() || v.byteLength > buffer.size() - v.byteOffset,
        "buffer view %d reaches past the end of buffer %d (%zu bytes)", a.bufferView, v.buffer, buffer.size());
    int components = tinygltf::GetNumComponentsInType(a.type);
    int component_size = tinygltf::GetComponentSizeInBytes(a.componentType);
    BAD(components <= 0 || component_size <= 0, "accessor %d (%s) has an unknown type", index, what);
    size_t element = (size_t)components * component_size;
    size_t stride = v.byteStride ? v.byteStride : element;
    BAD(stride < element, "accessor %d (%s): its elements overlap (stride %zu)", index, what, stride);
    BAD(a.byteOffset > v.byteLength, "accessor %d (%s) starts past the end of its buffer view", index, what);
    size_t room = v.byteLength - a.byteOffset;
    BAD(a.count > 0 && (room < element || (a.count - 1) > (room - element) / stride),
        "accessor %d (%s): %zu elements reach past the end of buffer view %d", index, what, a.count, a.bufferView);
    std::vector<double> out;
    out.reserve(a.count * components);
    const uint8_t *base = buffer.data() + v.byteOffset + a.byteOffset;
    for (size_t e = 0; e < a.count; e++) {
        const uint8_t *p = base + e * stride;
        for (int c = 0; c < components; c++, p += component_size) {
            double value;
            switch (a.componentType) {
            case TINYGLTF_COMPONENT_TYPE_BYTE: value = a.normalized ? std::max(*(int8_t *)p / 127.0, -1.0) : *(int8_t *)p; break;
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: value = a.normalized ? *p / 255.0 : *p; break;
            case TINYGLTF_COMPONENT_TYPE_SHORT: {
                int16_t s;
                memcpy(&s, p, 2);
                value = a.normalized ? std::max(s / 32767.0, -1.0) : s;
                break;
            }
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
                uint16_t s;
                memcpy(&s, p, 2);
                value = a.normalized ? s / 65535.0 : s;
                break;
            }
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
                uint32_t s;
                memcpy(&s, p, 4);
                value = s;
                break;
            }
            case TINYGLTF_COMPONENT_TYPE_INT: {
                int32_t s;
                memcpy(&s, p, 4);
                value = s;
                break;
            }
            case TINYGLTF_COMPONENT_TYPE_FLOAT: {
                float f;
                memcpy(&f, p, 4);
                value = f;
                break;
            }
            case TINYGLTF_COMPONENT_TYPE_DOUBLE: memcpy(&value, p, 8); break;
            default: BAD(true, "accessor %d (%s) has an unknown component type %d", index, what, a.componentType);
            }
            BAD(!isfinite(value), "accessor %d (%s) holds a value that is not a finite number", index, what);
            out.push_back(value);
        }
    }
    *width = components;
    return out;
}

static std::vector<double> accessor_read_as(const Model &model, int index, const char *what, int width)
{
    int got = 0;
    std::vector<double> values = accessor_read(model, index, what, &got);
    BAD(got != width, "accessor %d (%s) has %d components an element, not %d", index, what, got, width);
    return values;
}

// A node's transform in its parent's frame, with the pose of an animation
// (when given) in place of its stored translation, rotation and scale.
struct NodePose {
    D3 t;
    DQ r;
    D3 s;
    bool has_matrix;
    M4 matrix;
};

static NodePose node_rest(const tinygltf::Node &n, int index)
{
    NodePose p = {{0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}, false, m4_identity()};
    if (!n.matrix.empty()) {
        BAD(n.matrix.size() != 16, "node %d has a matrix of %zu numbers, not 16", index, n.matrix.size());
        p.has_matrix = true;
        for (int i = 0; i < 16; i++) p.matrix.m[i] = n.matrix[i];
        return p;
    }
    BAD(!n.translation.empty() && n.translation.size() != 3, "node %d: its translation is not 3 numbers", index);
    BAD(!n.rotation.empty() && n.rotation.size() != 4, "node %d: its rotation is not 4 numbers", index);
    BAD(!n.scale.empty() && n.scale.size() != 3, "node %d: its scale is not 3 numbers", index);
    if (!n.translation.empty()) p.t = D3{n.translation[0], n.translation[1], n.translation[2]};
    if (!n.rotation.empty()) p.r = dq_normal(DQ{n.rotation[0], n.rotation[1], n.rotation[2], n.rotation[3]});
    if (!n.scale.empty()) p.s = D3{n.scale[0], n.scale[1], n.scale[2]};
    return p;
}

static M4 node_matrix(const NodePose &p)
{
    return p.has_matrix ? p.matrix : m4_from_trs(p.t, p.r, p.s);
}

// World matrices of every node (parents are computed before children by
// walking up; the hierarchy is known to be acyclic).
static std::vector<M4> world_matrices(const Model &model, const std::vector<NodePose> &poses)
{
    int n = (int)poses.size();
    std::vector<M4> world(n);
    std::vector<char> done(n, 0);
    std::vector<int> chain;
    for (int i = 0; i < n; i++) {
        chain.clear();
        for (int k = i; k >= 0 && !done[k]; k = model.parent[k]) chain.push_back(k);
        for (size_t c = chain.size(); c-- > 0;) {
            int k = chain[c], p = model.parent[k];
            world[k] = p >= 0 ? m4_mul(world[p], node_matrix(poses[k])) : node_matrix(poses[k]);
            done[k] = 1;
        }
    }
    return world;
}

// ---------------------------------------------------------------------------
// Animations: samplers checked once, then evaluated at any time.

struct Channel {
    int node;
    int path; // 0 translation, 1 rotation, 2 scale
    int interpolation; // 0 linear, 1 step, 2 cubic spline
    std::vector<double> times, values;
    int width;
};

struct Animation {
    std::string name;
    std::vector<Channel> channels;
    double start, end;
};

static Animation animation_read(const Model &model, int index)
{
    const tinygltf::Animation &a = model.g.animations[index];
    Animation out;
    out.name = a.name;
    out.start = INFINITY;
    out.end = -INFINITY;
    for (size_t c = 0; c < a.channels.size(); c++) {
        const tinygltf::AnimationChannel &ch = a.channels[c];
        int path = ch.target_path == "translation" ? 0 : ch.target_path == "rotation" ? 1 : ch.target_path == "scale" ? 2 : -1;
        if (path < 0) continue; // morph target weights do not move the skeleton
        BAD(ch.target_node < 0 || ch.target_node >= (int)model.g.nodes.size(),
            "animation %d, channel %zu: the target node %d does not exist", index, c, ch.target_node);
        BAD(ch.sampler < 0 || ch.sampler >= (int)a.samplers.size(),
            "animation %d, channel %zu: the sampler %d does not exist", index, c, ch.sampler);
        const tinygltf::AnimationSampler &s = a.samplers[ch.sampler];
        Channel out_ch;
        out_ch.node = ch.target_node;
        out_ch.path = path;
        out_ch.interpolation = s.interpolation == "STEP" ? 1 : s.interpolation == "CUBICSPLINE" ? 2 : 0;
        out_ch.width = path == 1 ? 4 : 3;
        std::string what = "animation " + std::to_string(index) + " times";
        out_ch.times = accessor_read_as(model, s.input, what.c_str(), 1);
        what = "animation " + std::to_string(index) + " values";
        out_ch.values = accessor_read_as(model, s.output, what.c_str(), out_ch.width);
        size_t keys = out_ch.times.size(), per_key = out_ch.interpolation == 2 ? 3 : 1;
        BAD(keys == 0, "animation %d, channel %zu has no keys", index, c);
        BAD(out_ch.values.size() != keys * per_key * out_ch.width,
            "animation %d, channel %zu: %zu keys but %zu values", index, c, keys,
            out_ch.values.size() / out_ch.width);
        for (size_t k = 1; k < keys; k++)
            BAD(!(out_ch.times[k] > out_ch.times[k - 1]), "animation %d, channel %zu: its times do not increase",
                index, c);
        out.start = std::min(out.start, out_ch.times.front());
        out.end = std::max(out.end, out_ch.times.back());
        out.channels.push_back(out_ch);
    }
    if (out.channels.empty()) out.start = out.end = 0;
    return out;
}

// The channel's value at time t: clamped to its first and last keys.
static void channel_value(const Channel &ch, double t, double *v)
{
    const std::vector<double> &times = ch.times;
    size_t keys = times.size(), w = ch.width;
    // Cubic spline keys hold in-tangent, value, out-tangent.
    auto value = [&](size_t k) { return &ch.values[(ch.interpolation == 2 ? 3 * k + 1 : k) * w]; };
    if (t <= times.front() || keys == 1) {
        memcpy(v, value(0), w * sizeof(double));
        return;
    }
    if (t >= times.back()) {
        memcpy(v, value(keys - 1), w * sizeof(double));
        return;
    }
    size_t k = (size_t)(std::upper_bound(times.begin(), times.end(), t) - times.begin()) - 1;
    double span = times[k + 1] - times[k], u = (t - times[k]) / span;
    const double *a = value(k), *b = value(k + 1);
    if (ch.interpolation == 1) {
        memcpy(v, a, w * sizeof(double));
        return;
    }
    if (ch.interpolation == 2) {
        const double *out_tangent = &ch.values[(3 * k + 2) * w], *in_tangent = &ch.values[(3 * (k + 1)) * w];
        double u2 = u * u, u3 = u2 * u;
        for (size_t i = 0; i < w; i++)
            v[i] = (2 * u3 - 3 * u2 + 1) * a[i] + (u3 - 2 * u2 + u) * span * out_tangent[i] +
                   (-2 * u3 + 3 * u2) * b[i] + (u3 - u2) * span * in_tangent[i];
        if (w == 4) {
            DQ q = dq_normal(DQ{v[0], v[1], v[2], v[3]});
            v[0] = q.x, v[1] = q.y, v[2] = q.z, v[3] = q.w;
        }
        return;
    }
    if (w == 4) {
        DQ q = dq_slerp(dq_normal(DQ{a[0], a[1], a[2], a[3]}), dq_normal(DQ{b[0], b[1], b[2], b[3]}), u);
        v[0] = q.x, v[1] = q.y, v[2] = q.z, v[3] = q.w;
        return;
    }
    for (size_t i = 0; i < w; i++) v[i] = a[i] + (b[i] - a[i]) * u;
}

static std::vector<NodePose> animation_pose(const std::vector<NodePose> &rest, const Animation *anim, double t)
{
    std::vector<NodePose> poses = rest;
    if (!anim) return poses;
    for (const Channel &ch : anim->channels) {
        NodePose &p = poses[ch.node];
        if (p.has_matrix) continue; // a node given by a matrix cannot be animated
        double v[4] = {0, 0, 0, 1};
        channel_value(ch, t, v);
        if (ch.path == 0) p.t = D3{v[0], v[1], v[2]};
        else if (ch.path == 1) p.r = dq_normal(DQ{v[0], v[1], v[2], v[3]});
        else p.s = D3{v[0], v[1], v[2]};
    }
    return poses;
}

// ---------------------------------------------------------------------------
// The import.

struct GltfVertex {
    int shape_vertex;
    int skin;                // merged skin whose joints move it, or -1 for a mesh node under a joint
    int node;                // that mesh node (skin -1)
    D3 bind;                 // glTF position: in the skin's bind space, or in the mesh node's frame
    int joints[8];           // the skin's own joint numbers
    double weights[8];
    int influences;
};

struct Corner {
    int vertex;
    TexCoord uv;
    bool operator==(const Corner &o) const { return vertex == o.vertex && uv.u == o.uv.u && uv.v == o.uv.v; }
};

// One skin of the skeleton: its joints among the skeleton's and its own
// inverse bind matrices, and the step from its bind space into the one the
// skeleton's vertices are placed in.
struct SkinPart {
    int index;                    // in the glTF's skins
    std::vector<int> joint;       // skin joint -> skeleton joint
    std::vector<M4> inverse_binds; // per skin joint, as the glTF gives them
    M4 to_common;
};

struct Importer {
    const Model *model;
    const ImportOptions *options;
    ImportResult *result;
    int skin_index;                // the skin of the first skinned mesh node
    std::vector<SkinPart> skins;   // every skin on the same joint hierarchy, that one first
    std::vector<int> skin_part_of; // glTF skin -> skins entry, -1 for a skin of another hierarchy
    std::vector<int> joints;       // skeleton joint -> node, in node order
    std::vector<int> joint_of_node; // -1 for a node that is no joint
    std::vector<M4> inverse_binds; // per skeleton joint, in the common bind space
    std::vector<int> limb_of_joint;
    std::vector<int> joint_of_limb; // -1 for the added root
    std::vector<int> limb_parent;
    M4 skeleton_place;             // where the bind space sits in the glTF world
    M4 to_model, from_model;       // glTF world <-> model units, z up
    std::vector<GltfVertex> vertices;
    std::map<std::tuple<int32_t, int32_t, int32_t, int>, int> shape_vertex_of;
    // The viewer's rest frames, as written (quantised).
    std::vector<DQ> rest_rotation;   // T_i, model space
    std::vector<D3> rest_start;      // S_i
    std::vector<DQ> rest_local;      // R_i
    std::vector<NodePose> node_rest;
    std::map<std::pair<int, uint64_t>, int> texture_of; // (image, colour factor key) -> texture
    std::vector<bool> colour_texture; // per texture: made from a material's colour alone
};

static uint8_t srgb_byte(double linear)
{
    linear = std::max(0.0, std::min(1.0, linear));
    double s = linear <= 0.0031308 ? 12.92 * linear : 1.055 * pow(linear, 1 / 2.4) - 0.055;
    return (uint8_t)lround(s * 255);
}
static double srgb_linear(uint8_t byte)
{
    double s = byte / 255.0;
    return s <= 0.04045 ? s / 12.92 : pow((s + 0.055) / 1.055, 2.4);
}

// Nearest palette colour (0 to 254) of a 24-bit colour; found once per colour.
static uint8_t palette_nearest(uint8_t r, uint8_t g, uint8_t b, double *distance)
{
    static std::vector<uint8_t> known; // index + 1, 0 for not yet found
    if (known.empty()) known.assign((size_t)1 << 24, 0);
    uint32_t key = (uint32_t)r << 16 | (uint32_t)g << 8 | b;
    int best = known[key] - 1;
    if (best < 0) {
        long best_d = -1;
        for (int i = 0; i < 255; i++) {
            long dr = r - palette_table[i][0], dg = g - palette_table[i][1], db = b - palette_table[i][2];
            long d = dr * dr + dg * dg + db * db;
            if (best_d < 0 || d < best_d) best_d = d, best = i;
        }
        known[key] = (uint8_t)(best + 1);
    }
    long dr = r - palette_table[best][0], dg = g - palette_table[best][1], db = b - palette_table[best][2];
    *distance = sqrt((double)(dr * dr + dg * dg + db * db));
    return (uint8_t)best;
}

static std::string name8(const std::string &name, const std::string &fallback)
{
    std::string n = name.empty() ? fallback : name;
    return n.substr(0, 8);
}

// Counts a texel's conversion into the report.
static uint8_t texel_index(ImportReport *report, uint8_t r, uint8_t g, uint8_t b, uint8_t a, bool alpha_used)
{
    if (alpha_used && a < 128) {
        report->texels_transparent++;
        return 255;
    }
    double d;
    uint8_t index = palette_nearest(r, g, b, &d);
    if (d > 0) {
        report->texel_colours_moved++;
        report->texel_colour_distance = std::max(report->texel_colour_distance, d);
    }
    return index;
}

// The texture of a material for triangle faces: its base colour texture (or
// -1 when it has none) and the texture coordinate set it uses. A material
// without a texture gets a small texture of its colour, unless that colour
// is black, which is how the viewer draws untextured faces.
static int material_texture(Importer *im, int material, int *texcoord_set)
{
    const tinygltf::Model &g = im->model->g;
    ImportReport *report = &im->result->report;
    *texcoord_set = 0;
    std::vector<double> factor = {1, 1, 1, 1};
    std::string name;
    int image = -1;
    bool alpha_used = false;
    if (material >= 0) {
        BAD(material >= (int)g.materials.size(), "a primitive names the material %d, which does not exist", material);
        const tinygltf::Material &m = g.materials[material];
        name = m.name;
        alpha_used = m.alphaMode != "OPAQUE";
        const tinygltf::PbrMetallicRoughness &pbr = m.pbrMetallicRoughness;
        if (pbr.baseColorFactor.size() == 4) factor = pbr.baseColorFactor;
        int t = pbr.baseColorTexture.index;
        if (t >= 0) {
            BAD(t >= (int)g.textures.size(), "material %d names the texture %d, which does not exist", material, t);
            image = g.textures[t].source;
            BAD(image < 0 || image >= (int)g.images.size(), "texture %d has no image", t);
            *texcoord_set = pbr.baseColorTexture.texCoord;
        }
    }
    uint64_t key = 0;
    for (int c = 0; c < 4; c++) key = key << 16 | (uint16_t)lround(std::max(0.0, std::min(1.0, factor[c])) * 65535);
    if (!alpha_used) key |= 1ull << 63;
    auto found = im->texture_of.find({image, key});
    if (found != im->texture_of.end()) return found->second;

    TextureRecord tex;
    if (image >= 0) {
        const tinygltf::Image &img = g.images[image];
        BAD(img.component != 4 || img.bits != 8 || img.width <= 0 || img.height <= 0 ||
                img.image.size() != (size_t)img.width * img.height * 4,
            "image %d was not decoded", image);
        tex.name = name8(img.name, name8(name, "tex" + std::to_string(image)));
        tex.width = (int16_t)img.width;
        tex.height = (int16_t)img.height;
        tex.bitmap.resize((size_t)img.width * img.height);
        bool plain = factor[0] == 1 && factor[1] == 1 && factor[2] == 1;
        for (size_t i = 0; i < tex.bitmap.size(); i++) {
            const uint8_t *p = &img.image[i * 4];
            uint8_t r = p[0], gr = p[1], b = p[2];
            if (!plain) {
                r = srgb_byte(srgb_linear(r) * factor[0]);
                gr = srgb_byte(srgb_linear(gr) * factor[1]);
                b = srgb_byte(srgb_linear(b) * factor[2]);
            }
            uint8_t a = (uint8_t)lround(std::max(0.0, std::min(1.0, p[3] / 255.0 * factor[3])) * 255);
            tex.bitmap[i] = texel_index(report, r, gr, b, a, alpha_used);
        }
    } else {
        if (factor[0] < 0.002 && factor[1] < 0.002 && factor[2] < 0.002 && (!alpha_used || factor[3] >= 0.5)) {
            im->texture_of[{image, key}] = -1;
            return -1;
        }
        // Two by two texels, as the viewer pads a single texel anyway; the
        // faces take the colour at the texels' shared corner.
        tex.name = name8(name, "colour");
        tex.width = tex.height = 2;
        uint8_t index = texel_index(report, srgb_byte(factor[0]), srgb_byte(factor[1]), srgb_byte(factor[2]),
                                    (uint8_t)lround(std::max(0.0, std::min(1.0, factor[3])) * 255), alpha_used);
        tex.bitmap.assign(4, index);
        report->colour_textures++;
    }
    ShapeRecords &shape = im->result->shape;
    BAD(shape.textures.size() >= (size_t)IMPORT_MAX_TEXTURES, "more than %d textures", IMPORT_MAX_TEXTURES);
    shape.textures.push_back(tex);
    im->colour_texture.push_back(image < 0);
    int index = (int)shape.textures.size() - 1;
    im->texture_of[{image, key}] = index;
    return index;
}

static int16_t texel_coord(double value, int size, bool *clamped)
{
    double t = round(value * size);
    if (t < -32768 || t > 32767) {
        *clamped = true;
        t = std::max(-32768.0, std::min(32767.0, t));
    }
    return (int16_t)t;
}

// The node at the top of every node's tree, each found once.
static std::vector<int> tree_roots(const Model &model)
{
    int n = (int)model.parent.size();
    std::vector<int> root(n, -1);
    std::vector<int> chain;
    for (int i = 0; i < n; i++) {
        chain.clear();
        int k = i;
        for (; model.parent[k] >= 0 && root[k] < 0; k = model.parent[k]) chain.push_back(k);
        int top = root[k] >= 0 ? root[k] : k;
        root[k] = top;
        for (int c : chain) root[c] = top;
    }
    return root;
}

static bool m4_near(const M4 &a, const M4 &b, double tolerance)
{
    for (int i = 0; i < 16; i++)
        if (fabs(a.m[i] - b.m[i]) > tolerance) return false;
    return true;
}

// One skin's joints and inverse bind matrices, checked.
static SkinPart skin_part_read(const Model &model, int index)
{
    const tinygltf::Skin &skin = model.g.skins[index];
    int n = (int)model.g.nodes.size();
    BAD(skin.joints.empty(), "skin %d has no joints", index);
    SkinPart part;
    part.index = index;
    std::set<int> seen;
    for (int node : skin.joints) {
        BAD(node < 0 || node >= n, "skin %d names the joint node %d, which does not exist", index, node);
        BAD(!seen.insert(node).second, "skin %d names node %d twice", index, node);
        part.joint.push_back(node); // a node for now; a skeleton joint once the joints are known
    }
    part.inverse_binds.assign(skin.joints.size(), m4_identity());
    if (skin.inverseBindMatrices >= 0) {
        std::vector<double> m = accessor_read_as(model, skin.inverseBindMatrices, "inverse bind matrices", 16);
        BAD(m.size() < skin.joints.size() * 16, "skin %d has %zu inverse bind matrices for %zu joints", index,
            m.size() / 16, skin.joints.size());
        for (size_t j = 0; j < skin.joints.size(); j++) memcpy(part.inverse_binds[j].m, &m[j * 16], 16 * sizeof(double));
    }
    M4 check;
    for (size_t j = 0; j < skin.joints.size(); j++)
        BAD(!m4_inverse_affine(part.inverse_binds[j], &check), "skin %d: joint %zu has a singular inverse bind matrix",
            index, j);
    part.to_common = m4_identity();
    return part;
}

// The skeleton: the joints of every skin on the hierarchy of the first
// skinned mesh node's skin (a model may give each part of its mesh a skin of
// its own, listing the joints that part uses), one joint per node; their
// parents among the joints, limbs in parent-first order, and where the bind
// space sits.
static void skeleton_read(Importer *im)
{
    const Model &model = *im->model;
    const tinygltf::Model &g = model.g;
    int n = (int)g.nodes.size();
    im->node_rest.clear();
    for (int i = 0; i < n; i++) im->node_rest.push_back(node_rest(g.nodes[i], i));
    std::vector<M4> world = world_matrices(model, im->node_rest);

    // The hierarchy: the trees the first skin's joints are in. Another
    // skin belongs to it when all of its joints do.
    SkinPart first = skin_part_read(model, im->skin_index);
    std::vector<int> root = tree_roots(model);
    std::set<int> trees;
    for (int node : first.joint) trees.insert(root[node]);
    im->skin_part_of.assign(g.skins.size(), -1);
    im->skin_part_of[im->skin_index] = 0;
    im->skins.push_back(first);
    for (const tinygltf::Node &nd : g.nodes) {
        if (nd.mesh < 0 || nd.skin < 0) continue;
        BAD(nd.skin >= (int)g.skins.size(), "a node names the skin %d, which does not exist", nd.skin);
        if (im->skin_part_of[nd.skin] >= 0) continue;
        bool same = true;
        for (int node : g.skins[nd.skin].joints) same = same && node >= 0 && node < n && trees.count(root[node]);
        if (!same) continue;
        im->skin_part_of[nd.skin] = (int)im->skins.size();
        im->skins.push_back(skin_part_read(model, nd.skin));
    }

    // The skeleton's joints: every node some skin names, in node order.
    im->joint_of_node.assign(n, -1);
    for (const SkinPart &part : im->skins)
        for (int node : part.joint) im->joint_of_node[node] = 0;
    for (int node = 0; node < n; node++)
        if (im->joint_of_node[node] >= 0) {
            im->joint_of_node[node] = (int)im->joints.size();
            im->joints.push_back(node);
        }
    size_t count = im->joints.size();
    BAD(count > (size_t)IMPORT_MAX_LIMBS - 1, "the skins have %zu joints, over the limit of %d limbs", count,
        IMPORT_MAX_LIMBS - 1);
    for (SkinPart &part : im->skins)
        for (int &j : part.joint) j = im->joint_of_node[j];

    // One bind space for all: the first skin's. A skin that shares a joint
    // with the skins before it is placed by that joint (should it put its
    // other joints elsewhere, that shows in the vertex error), any other by
    // where the stored pose puts both; a
    // step within float rounding of none is none, so that skins written
    // with one bind space keep it exactly.
    std::vector<char> known(count, 0);
    im->inverse_binds.assign(count, m4_identity());
    const SkinPart &base = im->skins[0];
    M4 base_place = m4_mul(world[im->joints[base.joint[0]]], base.inverse_binds[0]), check;
    BAD(!m4_inverse_affine(base_place, &check), "the skin's bind pose is singular");
    for (SkinPart &part : im->skins) {
        M4 step = m4_identity(), inverse;
        size_t shared = 0;
        while (shared < part.joint.size() && !known[part.joint[shared]]) shared++;
        if (shared < part.joint.size()) {
            BAD(!m4_inverse_affine(im->inverse_binds[part.joint[shared]], &inverse),
                "joint node %d's inverse bind matrix is singular", im->joints[part.joint[shared]]);
            step = m4_mul(inverse, part.inverse_binds[shared]);
        } else {
            inverse = check;
            step = m4_mul(inverse, m4_mul(world[im->joints[part.joint[0]]], part.inverse_binds[0]));
        }
        BAD(!m4_inverse_affine(step, &inverse), "skin %d's bind pose is singular", part.index);
        if (m4_near(step, m4_identity(), 1e-6)) step = inverse = m4_identity();
        part.to_common = step;
        for (size_t j = 0; j < part.joint.size(); j++) {
            int joint = part.joint[j];
            if (known[joint]) continue;
            im->inverse_binds[joint] = m4_mul(part.inverse_binds[j], inverse);
            known[joint] = 1;
        }
    }

    for (size_t j = 0; j < count; j++)
        BAD(!m4_inverse_affine(im->inverse_binds[j], &check), "joint node %d's inverse bind matrix is singular",
            im->joints[j]);

    // The parent joint: the nearest ancestor that is a joint.
    std::vector<int> joint_parent(count, -1);
    for (size_t j = 0; j < count; j++)
        for (int p = model.parent[im->joints[j]]; p >= 0; p = model.parent[p])
            if (im->joint_of_node[p] >= 0) {
                joint_parent[j] = im->joint_of_node[p];
                break;
            }

    // The bind space's place: the first root joint's stored pose times its
    // inverse bind matrix (for a model posed in its bind pose, the same for
    // every joint).
    int first_root = 0;
    while (joint_parent[first_root] >= 0) first_root++;
    im->skeleton_place = m4_mul(world[im->joints[first_root]], im->inverse_binds[first_root]);
    BAD(!m4_inverse_affine(im->skeleton_place, &check), "the skin's bind pose is singular");

    // Model space: glTF's +y up becomes +z, and units are divided by the scale.
    double s = 1 / im->options->scale;
    M4 k = {{s, 0, 0, 0, 0, 0, s, 0, 0, -s, 0, 0, 0, 0, 0, 1}};
    im->to_model = k;
    m4_inverse_affine(k, &im->from_model);

    // Does every root joint sit at the origin, unturned, in model space? Then
    // the joints map onto limbs one for one; otherwise a limb at the origin
    // holds them (the viewer's root limbs never leave it).
    bool roots_at_origin = true;
    for (size_t j = 0; j < count; j++) {
        if (joint_parent[j] >= 0) continue;
        M4 bind;
        m4_inverse_affine(im->inverse_binds[j], &bind);
        M4 f = m4_mul(m4_mul(im->to_model, im->skeleton_place), bind);
        if (d3_len(m4_translation(f)) > 0.5 || dq_angle(m4_rotation(f), DQ{0, 0, 0, 1}) > 0.01) roots_at_origin = false;
    }
    im->limb_of_joint.assign(count, -1);
    if (!roots_at_origin) {
        im->joint_of_limb.push_back(-1);
        im->limb_parent.push_back(-1);
        im->result->report.synthetic_root = true;
    }
    // Parents first, keeping the node order where it allows.
    for (size_t j = 0; j < count; j++) {
        std::vector<int> chain;
        for (int k2 = (int)j; k2 >= 0 && im->limb_of_joint[k2] < 0; k2 = joint_parent[k2]) chain.push_back(k2);
        for (size_t c = chain.size(); c-- > 0;) {
            int jj = chain[c];
            im->limb_of_joint[jj] = (int)im->joint_of_limb.size();
            im->joint_of_limb.push_back(jj);
            int p = joint_parent[jj];
            im->limb_parent.push_back(p >= 0 ? im->limb_of_joint[p] : (roots_at_origin ? -1 : 0));
        }
    }
    im->result->report.skins = (int)im->skins.size();
}

// Model-space frame of a joint in the bind pose.
static M4 joint_bind_frame(const Importer *im, int joint)
{
    M4 bind;
    m4_inverse_affine(im->inverse_binds[joint], &bind);
    return m4_mul(m4_mul(im->to_model, im->skeleton_place), bind);
}

// A joint's skinning transform in model space for the given node world
// matrices: model rest position -> model posed position.
static M4 joint_skinning(const Importer *im, const std::vector<M4> &world, int joint)
{
    M4 place_inv;
    m4_inverse_affine(im->skeleton_place, &place_inv);
    return m4_mul(m4_mul(m4_mul(m4_mul(im->to_model, world[im->joints[joint]]), im->inverse_binds[joint]), place_inv),
                  im->from_model);
}

// One primitive as read: its vertices (each made a shape vertex only once a
// face uses it) and its triangles, not yet given their corners.
struct PrimitiveRead {
    const tinygltf::Primitive *prim;
    std::string where;
    std::vector<GltfVertex> vertices;
    std::vector<D3> at;          // model units, unrounded
    std::vector<int> limb;       // the limb of the heaviest joint
    std::vector<double> other;   // weight on other joints
    std::vector<int> used;       // index in Importer::vertices, -1 while no face uses it
    std::vector<std::array<size_t, 3>> tris;
};

// The shape vertex of a primitive's vertex v, made on its first use.
static int vertex_use(Importer *im, PrimitiveRead *pr, size_t v)
{
    if (pr->used[v] >= 0) return im->vertices[pr->used[v]].shape_vertex;
    ImportResult *result = im->result;
    ImportReport *report = &result->report;
    GltfVertex gv = pr->vertices[v];
    if (pr->other[v] > 1e-6) {
        report->shared_weights++;
        report->dropped_weight = std::max(report->dropped_weight, pr->other[v]);
    }
    D3 p = pr->at[v];
    Vertex iv = {(int32_t)lround(p.x), (int32_t)lround(p.y), (int32_t)lround(p.z)};
    auto key = std::make_tuple(iv.x, iv.y, iv.z, pr->limb[v]);
    auto found = im->shape_vertex_of.find(key);
    if (found == im->shape_vertex_of.end()) {
        found = im->shape_vertex_of.emplace(key, (int)result->shape.vertices.size()).first;
        result->shape.vertices.push_back(iv);
        result->skin.push_back((int16_t)pr->limb[v]);
    }
    gv.shape_vertex = found->second;
    pr->used[v] = (int)im->vertices.size();
    im->vertices.push_back(gv);
    return gv.shape_vertex;
}

// Is tris[t .. t + 3] the pair of crossed ribbons the exporter writes for a
// line joining two limbs? Each ribbon is the triangles (a, b, c), (a, c, d):
// the line's ends a and b, and the same two moved across by the ribbon's
// width (c = b + w, d = a + w); both ribbons start from the same two ends,
// their widths square to the line and to each other; the vertices at and
// across from a follow one limb alone, those at b another.
static bool ribbon_pair(const PrimitiveRead &pr, size_t t)
{
    if (t + 4 > pr.tris.size()) return false;
    const double tolerance = 0.01; // model units: float rounding of the glTF's positions
    D3 ends[2][2];
    D3 across[2];
    int limbs[2] = {-1, -1};
    for (int r = 0; r < 2; r++) {
        const std::array<size_t, 3> &p = pr.tris[t + 2 * r], &q = pr.tris[t + 2 * r + 1];
        if (q[0] != p[0] || q[1] != p[2]) return false;
        size_t a = p[0], b = p[1], c = p[2], d = q[2];
        for (size_t v : {a, b, c, d})
            if (pr.other[v] > 1e-6) return false;
        if (pr.limb[a] != pr.limb[d] || pr.limb[b] != pr.limb[c] || pr.limb[a] == pr.limb[b]) return false;
        if (r == 0) limbs[0] = pr.limb[a], limbs[1] = pr.limb[b];
        else if (pr.limb[a] != limbs[0] || pr.limb[b] != limbs[1]) return false;
        ends[r][0] = pr.at[a];
        ends[r][1] = pr.at[b];
        across[r] = d3_sub(pr.at[d], pr.at[a]);
        if (d3_len(d3_sub(d3_sub(pr.at[c], pr.at[b]), across[r])) > tolerance) return false;
        if (fabs(d3_len(across[r]) - IMPORT_RIBBON_WIDTH) > tolerance) return false;
    }
    if (d3_len(d3_sub(ends[1][0], ends[0][0])) > tolerance || d3_len(d3_sub(ends[1][1], ends[0][1])) > tolerance)
        return false;
    D3 line = d3_sub(ends[0][1], ends[0][0]);
    double length = d3_len(line);
    if (!(length > tolerance)) return false;
    const double square = 1e-3; // cosine of the angle from a right angle
    double w2 = IMPORT_RIBBON_WIDTH * IMPORT_RIBBON_WIDTH;
    return fabs(d3_dot(across[0], line)) < square * IMPORT_RIBBON_WIDTH * length &&
           fabs(d3_dot(across[1], line)) < square * IMPORT_RIBBON_WIDTH * length &&
           fabs(d3_dot(across[0], across[1])) < square * w2;
}

static void mesh_read(Importer *im)
{
    const Model &model = *im->model;
    const tinygltf::Model &g = model.g;
    ImportResult *result = im->result;
    ImportReport *report = &result->report;
    ShapeRecords &shape = result->shape;
    M4 bind_to_model = m4_mul(im->to_model, im->skeleton_place);
    std::vector<M4> world = world_matrices(model, im->node_rest);
    int other_skins = 0, unbound = 0;
    std::vector<PrimitiveRead> reads;

    // Every mesh node of the skeleton: skinned by one of its skins, or
    // (without a skin) a joint or under one, which it then follows rigidly. A skinned node's own transform does not move its mesh.
    for (size_t node = 0; node < g.nodes.size(); node++) {
        const tinygltf::Node &nd = g.nodes[node];
        if (nd.mesh < 0) continue;
        int part = nd.skin >= 0 ? im->skin_part_of[nd.skin] : -1, joint = -1;
        if (nd.skin >= 0 && part < 0) {
            other_skins++;
            continue;
        }
        if (nd.skin < 0) {
            // The node's own joint when it is one, else its nearest ancestor's.
            for (int p = (int)node; p >= 0 && joint < 0; p = model.parent[p]) joint = im->joint_of_node[p];
            if (joint < 0) {
                unbound++;
                continue;
            }
        }
        (part >= 0 ? report->skinned_nodes : report->rigid_nodes)++;
        BAD(nd.mesh >= (int)g.meshes.size(), "node %zu names the mesh %d, which does not exist", node, nd.mesh);
        // Where the node's vertices go in model units: a skinned vertex from
        // its skin's bind space, a rigid one from the node's frame through
        // its joint's frame into the bind space.
        M4 place;
        if (part >= 0) {
            place = m4_mul(bind_to_model, im->skins[part].to_common);
        } else {
            M4 joint_rest = m4_mul(world[im->joints[joint]], im->inverse_binds[joint]), inverse;
            BAD(!m4_inverse_affine(joint_rest, &inverse),
                "node %zu follows the joint node %d, whose stored pose is singular", node, im->joints[joint]);
            place = m4_mul(bind_to_model, m4_mul(inverse, world[node]));
        }
        const tinygltf::Mesh &mesh = g.meshes[nd.mesh];
        for (size_t pi = 0; pi < mesh.primitives.size(); pi++) {
            const tinygltf::Primitive &prim = mesh.primitives[pi];
            PrimitiveRead pr;
            pr.prim = &prim;
            pr.where = "mesh " + std::to_string(nd.mesh) + " primitive " + std::to_string(pi);
            const char *where = pr.where.c_str();
            if (prim.mode == TINYGLTF_MODE_POINTS) {
                report->points_dropped++;
                continue;
            }
            bool lines = prim.mode == TINYGLTF_MODE_LINE || prim.mode == TINYGLTF_MODE_LINE_LOOP ||
                         prim.mode == TINYGLTF_MODE_LINE_STRIP;
            bool triangles = prim.mode == TINYGLTF_MODE_TRIANGLES || prim.mode == TINYGLTF_MODE_TRIANGLE_STRIP ||
                             prim.mode == TINYGLTF_MODE_TRIANGLE_FAN;
            BAD(!lines && !triangles, "%s has the unknown mode %d", where, prim.mode);
            auto attribute = [&](const char *name) {
                auto it = prim.attributes.find(name);
                return it == prim.attributes.end() ? -1 : it->second;
            };
            int pos_acc = attribute("POSITION");
            BAD(pos_acc < 0, "%s has no POSITION", where);
            std::vector<double> pos = accessor_read_as(model, pos_acc, (pr.where + " POSITION").c_str(), 3);
            size_t count = pos.size() / 3;
            std::vector<double> joints[2], weights[2];
            int sets = 0;
            for (int set = 0; set < 2 && part >= 0; set++) {
                std::string jn = "JOINTS_" + std::to_string(set), wn = "WEIGHTS_" + std::to_string(set);
                int ja = attribute(jn.c_str()), wa = attribute(wn.c_str());
                if (ja < 0 && wa < 0) break;
                BAD(ja < 0 || wa < 0, "%s has %s without %s", where, ja < 0 ? wn.c_str() : jn.c_str(),
                    ja < 0 ? jn.c_str() : wn.c_str());
                joints[set] = accessor_read_as(model, ja, (pr.where + " " + jn).c_str(), 4);
                weights[set] = accessor_read_as(model, wa, (pr.where + " " + wn).c_str(), 4);
                BAD(joints[set].size() != count * 4 || weights[set].size() != count * 4,
                    "%s: %s or %s does not have one element per vertex", where, jn.c_str(), wn.c_str());
                sets++;
            }
            BAD(part >= 0 && sets == 0, "%s has no JOINTS_0 and WEIGHTS_0: it is not skinned", where);
            const SkinPart *skin = part >= 0 ? &im->skins[part] : nullptr;
            // The glTF vertices of this primitive: bound to the joint of
            // largest weight, placed in model units.
            for (size_t v = 0; v < count; v++) {
                GltfVertex gv;
                gv.shape_vertex = -1;
                gv.skin = part;
                gv.node = (int)node;
                gv.bind = D3{pos[v * 3], pos[v * 3 + 1], pos[v * 3 + 2]};
                gv.influences = 0;
                double total = 0, largest = -1;
                int best = skin ? -1 : joint;
                for (int set = 0; set < sets; set++)
                    for (int k = 0; k < 4; k++) {
                        double w = weights[set][v * 4 + k], jd = joints[set][v * 4 + k];
                        if (!(w > 0)) continue;
                        BAD(jd < 0 || jd >= (double)skin->joint.size() || jd != floor(jd),
                            "%s: vertex %zu names the joint %g, which the skin does not have", where, v, jd);
                        gv.joints[gv.influences] = (int)jd;
                        gv.weights[gv.influences++] = w;
                        total += w;
                        if (w > largest) largest = w, best = skin->joint[(int)jd];
                    }
                BAD(best < 0, "%s: vertex %zu has no weight on any joint", where, v);
                for (int k = 0; k < gv.influences; k++) gv.weights[k] /= total;
                // Weights on the same joint in several slots count as one.
                double other = 0;
                for (int k = 0; k < gv.influences; k++)
                    if (skin->joint[gv.joints[k]] != best) other += gv.weights[k];
                D3 p = m4_point(place, gv.bind);
                BAD(!(fabs(p.x) < 2e9 && fabs(p.y) < 2e9 && fabs(p.z) < 2e9),
                    "%s: vertex %zu lies outside the 32-bit model units (scale %g)", where, v, im->options->scale);
                pr.vertices.push_back(gv);
                pr.at.push_back(p);
                pr.limb.push_back(im->limb_of_joint[best]);
                pr.other.push_back(other);
            }
            pr.used.assign(count, -1);
            std::vector<size_t> idx;
            if (prim.indices >= 0) {
                std::vector<double> index_values = accessor_read_as(model, prim.indices, (pr.where + " indices").c_str(), 1);
                for (double d : index_values) {
                    BAD(d < 0 || d >= (double)count, "%s: the index %g names no vertex (it has %zu)", where, d, count);
                    idx.push_back((size_t)d);
                }
            } else {
                for (size_t v = 0; v < count; v++) idx.push_back(v);
            }
            if (lines) {
                size_t segments = prim.mode == TINYGLTF_MODE_LINE ? idx.size() / 2
                                  : idx.size() < 2                  ? 0
                                  : prim.mode == TINYGLTF_MODE_LINE_STRIP ? idx.size() - 1
                                                                          : idx.size();
                for (size_t s2 = 0; s2 < segments; s2++) {
                    size_t a = prim.mode == TINYGLTF_MODE_LINE ? 2 * s2 : s2;
                    size_t b = prim.mode == TINYGLTF_MODE_LINE ? 2 * s2 + 1 : (s2 + 1) % idx.size();
                    int va = vertex_use(im, &pr, idx[a]);
                    shape.lines.push_back(line_face(va, vertex_use(im, &pr, idx[b])));
                }
                reads.push_back(pr);
                continue;
            }
            std::vector<std::array<size_t, 3>> tris;
            if (prim.mode == TINYGLTF_MODE_TRIANGLES) {
                for (size_t t = 0; t + 2 < idx.size(); t += 3) tris.push_back({idx[t], idx[t + 1], idx[t + 2]});
            } else if (prim.mode == TINYGLTF_MODE_TRIANGLE_STRIP) {
                for (size_t t = 0; t + 2 < idx.size(); t++) {
                    if (t % 2 == 0) tris.push_back({idx[t], idx[t + 1], idx[t + 2]});
                    else tris.push_back({idx[t + 1], idx[t], idx[t + 2]});
                }
            } else {
                for (size_t t = 1; t + 1 < idx.size(); t++) tris.push_back({idx[0], idx[t], idx[t + 1]});
            }
            // The exporter's ribbons become the line they stand for again.
            pr.tris.swap(tris);
            for (size_t t = 0; t < pr.tris.size();) {
                if (skin && prim.mode == TINYGLTF_MODE_TRIANGLES && ribbon_pair(pr, t)) {
                    int va = vertex_use(im, &pr, pr.tris[t][0]);
                    shape.lines.push_back(line_face(va, vertex_use(im, &pr, pr.tris[t][1])));
                    report->ribbon_lines++;
                    t += 4;
                } else {
                    tris.push_back(pr.tris[t++]);
                }
            }
            pr.tris.swap(tris);
            reads.push_back(pr);
        }
    }
    if (other_skins)
        report->notes.push_back(std::to_string(other_skins) +
                                " mesh node(s) skinned to another skeleton were not imported");
    if (unbound)
        report->notes.push_back(std::to_string(unbound) +
                                " mesh node(s) neither skinned nor under a joint were not imported");

    // Textures in the order of their materials, of the primitives that keep
    // triangles.
    std::set<int> materials;
    for (const PrimitiveRead &pr : reads)
        if (!pr.tris.empty()) materials.insert(pr.prim->material);
    for (int material : materials) {
        int texcoord_set;
        material_texture(im, material, &texcoord_set);
    }
    struct Tri {
        Corner c[3];
        int texture;
        bool fan;
    };
    std::vector<Tri> tris;
    for (PrimitiveRead &pr : reads) {
        if (pr.tris.empty()) continue;
        const tinygltf::Primitive &prim = *pr.prim;
        const char *where = pr.where.c_str();
        int texcoord_set = 0;
        int texture = material_texture(im, prim.material, &texcoord_set);
        std::vector<double> uv;
        if (texture >= 0 && !im->colour_texture[texture]) {
            std::string tn = "TEXCOORD_" + std::to_string(texcoord_set);
            auto it = prim.attributes.find(tn);
            BAD(it == prim.attributes.end(), "%s is textured but has no %s", where, tn.c_str());
            uv = accessor_read_as(model, it->second, (pr.where + " " + tn).c_str(), 2);
            BAD(uv.size() != pr.vertices.size() * 2, "%s: %s does not have one element per vertex", where, tn.c_str());
        }
        auto corner = [&](size_t i) {
            Corner c;
            c.vertex = vertex_use(im, &pr, i);
            c.uv = TexCoord{0, 0};
            if (texture >= 0 && im->colour_texture[texture]) {
                c.uv = TexCoord{1, 1};
            } else if (texture >= 0) {
                bool clamped = false;
                const TextureRecord &t = shape.textures[texture];
                c.uv.u = texel_coord(uv[i * 2], t.width, &clamped);
                c.uv.v = texel_coord(uv[i * 2 + 1], t.height, &clamped);
                if (clamped) report->texcoords_clamped++;
            }
            return c;
        };
        size_t first_tri = tris.size();
        for (const std::array<size_t, 3> &t : pr.tris)
            tris.push_back(Tri{{corner(t[0]), corner(t[1]), corner(t[2])}, texture, false});
        // Runs of three or more triangles around one corner are fans (the
        // caps of tubes): they stay triangles.
        for (size_t t = first_tri; t < tris.size();) {
            size_t e = t + 1;
            while (e < tris.size() && tris[e].c[0] == tris[t].c[0]) e++;
            if (e - t >= 3)
                for (size_t k = t; k < e; k++) tris[k].fan = true;
            t = e;
        }
    }

    // Quads: two consecutive triangles (a, b, c) and (a, c, d) are the two
    // triangles the viewer draws for the quad (a, b, c, d), corner for
    // corner, so the pair becomes that quad whatever its shape (a corner
    // may even repeat, as at a tube's closed end).
    for (size_t t = 0; t < tris.size(); t++) {
        if (t + 1 < tris.size() && !tris[t].fan && !tris[t + 1].fan && tris[t].texture == tris[t + 1].texture) {
            const Corner *p = tris[t].c, *q = tris[t + 1].c;
            bool merged = false;
            for (int r = 0; r < 3 && !merged; r++) {
                Corner a = p[r], b = p[(r + 1) % 3], c = p[(r + 2) % 3];
                for (int s2 = 0; s2 < 3 && !merged; s2++) {
                    if (!(q[s2] == a && q[(s2 + 1) % 3] == c)) continue;
                    Corner d = q[(s2 + 2) % 3];
                    int face = (int)shape.quads.size();
                    shape.quads.push_back(quad_face(a.vertex, b.vertex, c.vertex, d.vertex));
                    if (tris[t].texture >= 0)
                        shape.quad_maps.push_back(quad_map(face, tris[t].texture, a.uv, b.uv, c.uv, d.uv));
                    merged = true;
                }
            }
            if (merged) {
                report->quads_merged++;
                t++;
                continue;
            }
        }
        int face = (int)shape.tris.size();
        const Corner *c = tris[t].c;
        shape.tris.push_back(tris_face(c[0].vertex, c[1].vertex, c[2].vertex));
        if (tris[t].texture >= 0) shape.tris_maps.push_back(tris_map(face, tris[t].texture, c[0].uv, c[1].uv, c[2].uv));
    }
    BAD(shape.vertices.size() > (size_t)IMPORT_MAX_VERTICES || shape.tris.size() > (size_t)IMPORT_MAX_FACES ||
            shape.quads.size() > (size_t)IMPORT_MAX_FACES,
        "the model has %zu vertices, %zu triangles and %zu quads; the files hold at most %d vertices and %d "
        "triangles and %d quads",
        shape.vertices.size(), shape.tris.size(), shape.quads.size(), IMPORT_MAX_VERTICES, IMPORT_MAX_FACES,
        IMPORT_MAX_FACES);
    BAD(shape.lines.size() > (size_t)1 << 26, "the model has %zu lines, more than %d", shape.lines.size(), 1 << 26);
    report->gltf_vertices = (int)im->vertices.size();
}

// ---------------------------------------------------------------------------
// Limbs: rest rotations quantised to angle bytes one limb after the other,
// each against its parent as written, so that errors do not add up; offsets
// and lengths against the quantised frames.

struct LimbPose {
    std::vector<DQ> rotation; // T'_i
    std::vector<D3> start;    // S'_i
    std::vector<AngleBytes> angles;
};

static void skeleton_build(Importer *im)
{
    const tinygltf::Model &g = im->model->g;
    ImportResult *result = im->result;
    ImportReport *report = &result->report;
    size_t count = im->joint_of_limb.size();
    std::vector<std::vector<int>> children(count);
    for (size_t i = 0; i < count; i++)
        if (im->limb_parent[i] >= 0) children[im->limb_parent[i]].push_back((int)i);
    std::vector<DQ> target_rotation(count, DQ{0, 0, 0, 1});
    std::vector<D3> target_start(count, D3{0, 0, 0});
    for (size_t i = 0; i < count; i++) {
        int j = im->joint_of_limb[i];
        if (j < 0) continue;
        M4 f = joint_bind_frame(im, j);
        BAD(m4_det3(f) < 0, "joint %d's bind pose is mirrored, which limbs cannot be", j);
        target_rotation[i] = m4_rotation(f);
        target_start[i] = m4_translation(f);
    }
    im->rest_rotation.assign(count, DQ{0, 0, 0, 1});
    im->rest_local.assign(count, DQ{0, 0, 0, 1});
    im->rest_start.assign(count, D3{0, 0, 0});
    std::vector<D3> rest_end(count, D3{0, 0, 0});
    result->limbs.clear();
    for (size_t i = 0; i < count; i++) {
        int p = im->limb_parent[i], j = im->joint_of_limb[i];
        Limb limb = make_limb(p, 0);
        std::string name = j < 0 ? "root" : g.nodes[im->joints[j]].name;
        snprintf((char *)limb.Unused, sizeof limb.Unused, "%s", name.c_str());
        if (p < 0) {
            // A root limb's rest rotation is the identity in the viewer.
            report->rest_angle_error = std::max(report->rest_angle_error, dq_angle(target_rotation[i], DQ{0, 0, 0, 1}));
        } else {
            double error;
            AngleBytes b = rotation_angle_bytes(dq_mul(dq_conj(im->rest_rotation[p]), target_rotation[i]), &error);
            limb_skel_angle(&limb, b.x, b.y, b.z);
            im->rest_local[i] = angle_bytes_rotation(b.x, b.y, b.z);
            im->rest_rotation[i] = dq_mul(im->rest_rotation[p], im->rest_local[i]);
            report->rest_angle_error =
                std::max(report->rest_angle_error, dq_angle(im->rest_rotation[i], target_rotation[i]));
            D3 off = dq_rotate(dq_conj(im->rest_rotation[p]), d3_sub(target_start[i], rest_end[p]));
            BAD(!(fabs(off.x) < 2e9 && fabs(off.y) < 2e9 && fabs(off.z) < 2e9), "joint %d lies outside the model units",
                j);
            limb.Offset.x = (int32_t)lround(off.x);
            limb.Offset.y = (int32_t)lround(off.y);
            limb.Offset.z = (int32_t)lround(off.z);
            im->rest_start[i] = d3_add(rest_end[p], dq_rotate(im->rest_rotation[p],
                                                              D3{(double)limb.Offset.x, (double)limb.Offset.y,
                                                                 (double)limb.Offset.z}));
            // The length: up to a child on the limb's own +Y axis; a limb
            // without children reaches the farthest of its vertices.
            D3 axis = dq_rotate(im->rest_rotation[i], D3{0, 1, 0});
            double length = 0;
            if (children[i].empty()) {
                for (size_t v = 0; v < result->shape.vertices.size(); v++) {
                    if (result->skin[v] != (int)i) continue;
                    const Vertex &pv = result->shape.vertices[v];
                    length = std::max(length, d3_dot(d3_sub(D3{(double)pv.x, (double)pv.y, (double)pv.z},
                                                            im->rest_start[i]), axis));
                }
            } else {
                for (int c : children[i]) {
                    D3 d = dq_rotate(dq_conj(im->rest_rotation[i]), d3_sub(target_start[c], im->rest_start[i]));
                    if (lround(d.x) == 0 && lround(d.z) == 0 && lround(d.y) > 0) {
                        length = d.y;
                        break;
                    }
                }
            }
            BAD(length > 2e9, "limb %zu is longer than the model units hold", i);
            limb.Length = (int32_t)lround(length);
            rest_end[i] = d3_add(im->rest_start[i], d3_mul(axis, limb.Length));
        }
        result->limbs.push_back(limb);
    }
}

// The angle bytes of every limb that pose the skeleton as the glTF's node
// world matrices do; each limb against its parent as posed by the bytes.
static LimbPose pose_solve(const Importer *im, const std::vector<M4> &world, double *angle_error, int *worst_limb)
{
    const std::vector<Limb> &limbs = im->result->limbs;
    size_t count = limbs.size();
    LimbPose pose;
    pose.rotation.assign(count, DQ{0, 0, 0, 1});
    pose.start.assign(count, D3{0, 0, 0});
    pose.angles.assign(count, AngleBytes{0, 0, 0});
    std::vector<D3> end(count, D3{0, 0, 0});
    *angle_error = 0;
    *worst_limb = -1;
    for (size_t i = 0; i < count; i++) {
        int p = limbs[i].Parent, j = im->joint_of_limb[i];
        DQ parent = p >= 0 ? pose.rotation[p] : DQ{0, 0, 0, 1};
        DQ base = dq_mul(parent, im->rest_local[i]);
        if (j >= 0) {
            DQ target = dq_mul(m4_rotation(joint_skinning(im, world, j)), im->rest_rotation[i]);
            double error;
            AngleBytes b = rotation_angle_bytes(dq_mul(dq_conj(base), target), &error);
            pose.angles[i] = b;
            pose.rotation[i] = dq_mul(base, angle_bytes_rotation(b.x, b.y, b.z));
            double e = dq_angle(pose.rotation[i], target);
            if (e > *angle_error) *angle_error = e, *worst_limb = (int)i;
        } else {
            pose.rotation[i] = base;
        }
        if (p >= 0) {
            D3 off = {(double)limbs[i].Offset.x, (double)limbs[i].Offset.y, (double)limbs[i].Offset.z};
            pose.start[i] = d3_add(end[p], dq_rotate(parent, off));
            end[i] = d3_add(pose.start[i], d3_mul(dq_rotate(pose.rotation[i], D3{0, 1, 0}), limbs[i].Length));
        }
    }
    return pose;
}

// Largest distance between the viewer's posed vertices and the glTF's own
// skinning (every weight, each skin with its own inverse bind matrices; a
// mesh node under a joint as its node moves) at these node world matrices.
static double pose_vertex_error(Importer *im, const std::vector<M4> &world, const LimbPose &pose, long *budget)
{
    std::vector<std::vector<M4>> skinning(im->skins.size());
    for (size_t s = 0; s < im->skins.size(); s++) {
        const SkinPart &part = im->skins[s];
        for (size_t j = 0; j < part.joint.size(); j++)
            skinning[s].push_back(m4_mul(im->to_model, m4_mul(world[im->joints[part.joint[j]]], part.inverse_binds[j])));
    }
    std::map<int, M4> rigid;
    const ImportResult *result = im->result;
    double worst = 0;
    for (const GltfVertex &gv : im->vertices) {
        D3 want = {0, 0, 0};
        if (gv.skin >= 0) {
            for (int k = 0; k < gv.influences; k++)
                want = d3_add(want, d3_mul(m4_point(skinning[gv.skin][gv.joints[k]], gv.bind), gv.weights[k]));
        } else {
            auto found = rigid.find(gv.node);
            if (found == rigid.end()) found = rigid.emplace(gv.node, m4_mul(im->to_model, world[gv.node])).first;
            want = m4_point(found->second, gv.bind);
        }
        const Vertex &iv = result->shape.vertices[gv.shape_vertex];
        int limb = result->skin[gv.shape_vertex];
        D3 local = dq_rotate(dq_conj(im->rest_rotation[limb]),
                             d3_sub(D3{(double)iv.x, (double)iv.y, (double)iv.z}, im->rest_start[limb]));
        D3 got = d3_add(pose.start[limb], dq_rotate(pose.rotation[limb], local));
        worst = std::max(worst, d3_len(d3_sub(got, want)));
    }
    if (*budget >= 0) *budget -= (long)im->vertices.size() + 1;
    return worst;
}

static void motions_build(Importer *im)
{
    const Model &model = *im->model;
    ImportResult *result = im->result;
    ImportReport *report = &result->report;
    size_t limbs = result->limbs.size();
    long budget = im->options->measure_budget;

    // The skeleton file's stored pose: the nodes as the model leaves them.
    std::vector<M4> world = world_matrices(model, im->node_rest);
    double error;
    int worst;
    LimbPose stored = pose_solve(im, world, &error, &worst);
    for (size_t i = 0; i < limbs; i++)
        limb_pose_angle(&result->limbs[i], stored.angles[i].x, stored.angles[i].y, stored.angles[i].z);

    std::vector<Animation> animations;
    for (size_t a = 0; a < model.g.animations.size(); a++) animations.push_back(animation_read(model, (int)a));
    std::set<std::string> names;
    std::vector<MotionRecord> motions;
    double animation_work = 0;
    size_t count = animations.empty() ? 1 : animations.size();
    for (size_t a = 0; a < count; a++) {
        const Animation *anim = animations.empty() ? nullptr : &animations[a];
        double span = anim ? anim->end - anim->start : 0;
        // Key times are floats: an end a thousandth of a pose past a whole
        // number of poses is that number.
        double steps = ceil(span / im->options->pose_seconds - 1e-3);
        BAD(steps > IMPORT_MAX_POSES, "animation %zu lasts %g s: %g poses at %g s each, over the limit of %d", a, span,
            steps, im->options->pose_seconds, IMPORT_MAX_POSES);
        int poses = std::max(1, (int)steps);
        BAD((double)poses * limbs > (double)(1 << 24), "animation %zu has %d poses of %zu limbs, over %d angles a plane",
            a, poses, limbs, 1 << 24);
        // Names fit the header's 76 characters and are told apart.
        std::string base = anim ? anim->name : "REST";
        if (base.empty()) base = "ANIM_" + std::to_string(a);
        base = base.substr(0, 76);
        std::string name = base;
        for (int k = 2; names.count(name); k++) {
            std::string suffix = "_" + std::to_string(k);
            name = base.substr(0, 76 - suffix.size()) + suffix;
        }
        names.insert(name);
        if (im->options->animation_budget >= 0) {
            animation_work += (double)poses * (model.g.nodes.size() + 64 * limbs);
            BAD(animation_work > im->options->animation_budget, "the animations need more work than allowed here");
        }
        MotionRecord m = motion_record(name, (int)limbs, poses);
        for (int p = 0; p < poses; p++) {
            double t = (anim ? anim->start : 0) + p * im->options->pose_seconds;
            std::vector<M4> w = world_matrices(model, animation_pose(im->node_rest, anim, t));
            LimbPose pose = pose_solve(im, w, &error, &worst);
            for (size_t i = 0; i < limbs; i++) {
                motion_angle(m, 0, (int)i, p) = pose.angles[i].x;
                motion_angle(m, 1, (int)i, p) = pose.angles[i].y;
                motion_angle(m, 2, (int)i, p) = pose.angles[i].z;
            }
            // Where the worst one is, once it is worth a look.
            if (error > report->pose_angle_error && error > 5e-4) {
                report->pose_angle_error = error;
                report->pose_angle_where = "motion " + name + " pose " + std::to_string(p) + " limb " +
                                           std::to_string(worst);
            }
            if (budget < 0 || budget > 0) {
                double v = pose_vertex_error(im, w, pose, &budget);
                if (v > report->vertex_error && v > 5e-3) {
                    report->vertex_error = v;
                    report->vertex_error_where = "motion " + name + " pose " + std::to_string(p);
                }
            } else {
                report->measured_all = false;
            }
        }
        report->poses += poses;
        motions.push_back(m);
    }
    report->motions = (int)motions.size();
    if (animations.empty()) report->notes.push_back("the model has no animation: one motion REST holds its pose");
    // The viewer lists the motions from the file's last to its first: the
    // glTF's first animation is written last, so that it leads the list.
    result->motions.assign(motions.rbegin(), motions.rend());
}

void import_gltf(const uint8_t *data, size_t size, const std::string &base_dir, const ImportOptions &options,
                 ImportResult *result)
{
    BAD(!(options.scale > 0) || !isfinite(options.scale), "the scale %g is not above 0", options.scale);
    BAD(!(options.pose_seconds > 0) || !isfinite(options.pose_seconds), "the pose time %g is not above 0",
        options.pose_seconds);
    *result = ImportResult();
    Model model;
    model_load(data, size, base_dir, options, &model);
    Importer im;
    im.model = &model;
    im.options = &options;
    im.result = result;
    im.skin_index = -1;
    for (const tinygltf::Node &n : model.g.nodes)
        if (n.mesh >= 0 && n.skin >= 0) {
            im.skin_index = n.skin;
            break;
        }
    BAD(im.skin_index < 0, "the model has no skin: no node has both a mesh and a skin");
    BAD(im.skin_index >= (int)model.g.skins.size(), "a node names the skin %d, which does not exist", im.skin_index);
    skeleton_read(&im);
    mesh_read(&im);
    skeleton_build(&im);
    motions_build(&im);

    ShapeRecords &shape = result->shape;
    if (!shape.vertices.empty()) {
        int32_t lo[3], hi[3];
        const Vertex &v0 = shape.vertices[0];
        lo[0] = hi[0] = v0.x, lo[1] = hi[1] = v0.y, lo[2] = hi[2] = v0.z;
        for (const Vertex &v : shape.vertices) {
            int32_t c[3] = {v.x, v.y, v.z};
            for (int k = 0; k < 3; k++) lo[k] = std::min(lo[k], c[k]), hi[k] = std::max(hi[k], c[k]);
        }
        for (int k = 0; k < 3; k++) result->report.figure_size = std::max(result->report.figure_size, (double)hi[k] - lo[k]);
    }
    result->report.vertex_error = std::max(result->report.vertex_error, 0.0);
}

// ---------------------------------------------------------------------------
// Files.

static std::vector<std::string> pending; // temporary files not yet renamed

static void pending_remove()
{
    for (const std::string &path : pending) unlink(path.c_str());
    pending.clear();
}

void import_gltf_file(const char *path, const ImportOptions &options, ImportResult *result)
{
    struct stat st;
    BAD(stat(path, &st) != 0, "cannot read %s", path);
    BAD(!S_ISREG(st.st_mode), "%s is not a file", path);
    BAD(st.st_size > (off_t)1 << 30, "%s is larger than 1 GiB", path);
    FILE *fp = fopen(path, "rb");
    BAD(!fp, "cannot read %s", path);
    std::vector<uint8_t> data((size_t)st.st_size);
    bool ok = data.empty() || fread(data.data(), 1, data.size(), fp) == data.size();
    fclose(fp);
    BAD(!ok, "cannot read %s", path);
    std::string dir = path;
    size_t slash = dir.find_last_of('/');
    dir = slash == std::string::npos ? "" : dir.substr(0, slash + 1);
    import_gltf(data.data(), data.size(), dir, options, result);
}

void import_write(const ImportResult &result, const char *bed_path)
{
    std::string bed = bed_path;
    size_t slash = bed.find_last_of('/');
    std::string dir = slash == std::string::npos ? "" : bed.substr(0, slash + 1);
    std::string base = bed.substr(dir.size());
    if (base.size() > 4 && base.compare(base.size() - 4, 4, ".bed") == 0) base.resize(base.size() - 4);
    BAD(base.empty(), "%s does not name a description file", bed_path);
    struct stat st;
    BAD(!dir.empty() && (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)), "the folder %s does not exist",
        dir.c_str());
    const std::string names[4] = {base + "_real.iff", base + "_skin.iff", base + "_skel.iff", base + "_motn.iff"};
    ShapeRecords shape = result.shape;
    shape.name = base.substr(0, 8);
    const Bytes files[5] = {real_file(shape), skin_file(result.skin), skel_file(result.limbs),
                            motn_file(result.motions),
                            [&] {
                                std::string text = bed_text(names[0], names[1], names[2], names[3]);
                                return Bytes(text.begin(), text.end());
                            }()};
    const std::string finals[5] = {dir + names[0], dir + names[1], dir + names[2], dir + names[3], bed};
    static bool registered = false;
    if (!registered) atexit(pending_remove);
    registered = true;
    std::string temps[5];
    for (int i = 0; i < 5; i++) {
        temps[i] = dir + "." + (i < 4 ? names[i] : base + ".bed") + ".part-" + std::to_string(getpid());
        pending.push_back(temps[i]);
        BAD(!write_bytes(temps[i], files[i]), "cannot write %s", temps[i].c_str());
    }
    for (int i = 0; i < 5; i++)
        BAD(stat(finals[i].c_str(), &st) == 0 && !S_ISREG(st.st_mode), "cannot write %s: it is not a file",
            finals[i].c_str());
    // Renamed one by one, the description last; should a rename still fail,
    // the files renamed before it go too, so that no character is half there.
    for (int i = 0; i < 5; i++) {
        if (rename(temps[i].c_str(), finals[i].c_str()) == 0) {
            pending[i] = finals[i];
            continue;
        }
        BAD(true, "cannot write %s", finals[i].c_str());
    }
    pending.clear();
}

void import_report_print(const ImportResult &result, const char *bed_path, FILE *out)
{
    const ImportReport &r = result.report;
    const ShapeRecords &s = result.shape;
    fprintf(out, "wrote %s: %zu vertices, %zu triangles, %zu quads, %zu lines, %zu textures, %zu limbs, %d motions (%d poses)\n",
            bed_path, s.vertices.size(), s.tris.size(), s.quads.size(), s.lines.size(), s.textures.size(),
            result.limbs.size(), r.motions, r.poses);
    fprintf(out, "from %d skinned mesh node(s) of %d skin(s) on one skeleton and %d mesh node(s) following a joint\n",
            r.skinned_nodes, r.skins, r.rigid_nodes);
    double size = r.figure_size > 0 ? r.figure_size : 1;
    fprintf(out, "approximated:\n");
    if (r.shared_weights)
        fprintf(out, "  weights: %d of %d vertices had weight on more than one joint; each follows its heaviest, "
                     "the largest weight dropped is %.3f\n", r.shared_weights, r.gltf_vertices, r.dropped_weight);
    else
        fprintf(out, "  weights: every vertex follows a single joint\n");
    fprintf(out, "  angles: rest rotations within %.3f degrees, pose rotations within %.3f degrees%s%s\n",
            r.rest_angle_error, r.pose_angle_error, r.pose_angle_where.empty() ? "" : " (", 
            r.pose_angle_where.empty() ? "" : (r.pose_angle_where + ")").c_str());
    fprintf(out, "  vertices: posed within %.2f model units of the model's own skinning, %.3f%% of the figure's size "
                 "%.0f%s%s%s\n",
            r.vertex_error, 100 * r.vertex_error / size, r.figure_size, r.vertex_error_where.empty() ? "" : " (",
            r.vertex_error_where.empty() ? "" : (r.vertex_error_where + ")").c_str(),
            r.measured_all ? "" : "; not every pose was measured");
    if (r.ribbon_lines)
        fprintf(out, "  faces: %d pairs of crossed ribbons became the lines they stand for\n", r.ribbon_lines);
    if (r.quads_merged) fprintf(out, "  faces: %d triangle pairs became quads (the same two triangles)\n", r.quads_merged);
    if (r.texcoords_clamped) fprintf(out, "  faces: %d texture coordinates clamped to 16 bits\n", r.texcoords_clamped);
    if (r.points_dropped) fprintf(out, "  faces: %d point primitives dropped\n", r.points_dropped);
    if (r.texel_colours_moved)
        fprintf(out, "  textures: %d texels moved to the nearest palette colour (at most %.1f apart)\n",
                r.texel_colours_moved, r.texel_colour_distance);
    else
        fprintf(out, "  textures: every texel is a palette colour\n");
    if (r.texels_transparent) fprintf(out, "  textures: %d texels below half alpha made transparent\n", r.texels_transparent);
    if (r.colour_textures) fprintf(out, "  textures: %d made from untextured materials' colours\n", r.colour_textures);
    if (r.synthetic_root) fprintf(out, "  skeleton: a root limb at the origin was added above the skin's root joints\n");
    for (const std::string &note : r.notes) fprintf(out, "  %s\n", note.c_str());
}
