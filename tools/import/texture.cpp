// Images and materials into the viewer's palette textures.
#include <math.h>
#include <string.h>

#include <algorithm>

#include <png.h>
#include <stb_image.h>

#include "lib/palette.h"
#include "tools/import/import_stages.h"
#include "tools/import/oklab.h"

static std::string image_too_large(int index, unsigned w, unsigned h, int max_side)
{
    return "image " + std::to_string(index) + " is " + std::to_string(w) + " x " + std::to_string(h) +
           " texels, over the limit of " + std::to_string(max_side) + " a side";
}

static void image_rgba(tinygltf::Image *image, int w, int h)
{
    image->width = w;
    image->height = h;
    image->component = 4;
    image->bits = 8;
    image->pixel_type = TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE;
}

// PNG through libpng, which inflates no more than the image holds (a small
// file may inflate to gigabytes).
static bool png_decode(tinygltf::Image *image, int index, std::string *err, const unsigned char *bytes, int size,
                       int max_side)
{
    png_image png;
    memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes, (size_t)size)) {
        *err = "image " + std::to_string(index) + " is not a PNG image it can read";
        return false;
    }
    if (png.width == 0 || png.height == 0 || png.width > (unsigned)max_side || png.height > (unsigned)max_side) {
        *err = image_too_large(index, png.width, png.height, max_side);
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
    image_rgba(image, (int)png.width, (int)png.height);
    return true;
}

// Every other format through stb_image (JPEG, TGA, BMP, GIF's first frame,
// PSD, PNM, HDR), sized from its header before it is decoded.
static bool stb_decode(tinygltf::Image *image, int index, std::string *err, const unsigned char *bytes, int size,
                       int max_side)
{
    int w = 0, h = 0, n = 0;
    if (!stbi_info_from_memory(bytes, size, &w, &h, &n)) {
        *err = "image " + std::to_string(index) +
               " is not an image this importer reads (PNG, JPEG, TGA, BMP, GIF, PSD, PNM or HDR)";
        return false;
    }
    if (w <= 0 || h <= 0 || w > max_side || h > max_side) {
        *err = image_too_large(index, (unsigned)w, (unsigned)h, max_side);
        return false;
    }
    unsigned char *pixels = stbi_load_from_memory(bytes, size, &w, &h, &n, 4);
    if (!pixels) {
        *err = "image " + std::to_string(index) + " cannot be decoded: its data is damaged";
        return false;
    }
    image_rgba(image, w, h);
    image->image.assign(pixels, pixels + (size_t)w * h * 4);
    stbi_image_free(pixels);
    return true;
}

// Images are decoded here, sized first, so that a huge image is refused
// before its pixels are allocated. glTF's own images are PNG or JPEG, but
// converters often name TGA or BMP files: PNG goes through libpng, the rest
// through stb_image.
bool image_load(tinygltf::Image *image, const int index, std::string *err, std::string *, int, int,
                const unsigned char *bytes, int size, void *user)
{
    const int max_side = *(const int *)user;
    if (size >= 8 && memcmp(bytes, "\x89PNG", 4) == 0) return png_decode(image, index, err, bytes, size, max_side);
    return stb_decode(image, index, err, bytes, size, max_side);
}

static std::string name8(const std::string &name, const std::string &fallback)
{
    std::string n = name.empty() ? fallback : name;
    return n.substr(0, 8);
}

// Counts an opaque texel's distance from its palette colour into the report.
static void texel_count(ImportReport *report, double d)
{
    report->texel_colour_texels++;
    report->texel_colour_error += d;
    if (d > 0) {
        report->texel_colours_moved++;
        report->texel_colour_distance = std::max(report->texel_colour_distance, d);
    }
}

// Counts a texel's conversion into the report.
static uint8_t texel_index(Importer *im, uint8_t r, uint8_t g, uint8_t b, uint8_t a, bool alpha_used)
{
    ImportReport *report = &im->result->report;
    if (alpha_used && a < 128) {
        report->texels_transparent++;
        return 255;
    }
    double d;
    uint8_t index = palette_nearest(im, r, g, b, &d);
    texel_count(report, d);
    return index;
}

// What a material asks of its faces' colour.
struct MaterialColour {
    std::vector<double> factor; // base colour factor, linear
    std::string name;
    int image;       // -1 for none
    bool alpha_used; // alpha mode other than OPAQUE
    int missing;     // an image file beside the model that could not be read, or -1
    int material;    // its number, -1 for none
    bool faint;      // blended with a colour factor's alpha below one half, which is left out
};

// The number at index i of a JSON array value, or fallback.
static double value_number(const tinygltf::Value &v, int i, double fallback)
{
    if (!v.IsArray() || (int)v.ArrayLen() <= i || !v.Get(i).IsNumber()) return fallback;
    double d = v.Get(i).GetNumberAsDouble();
    return isfinite(d) ? d : fallback;
}

// KHR_texture_transform on a texture reference: scale, then the rotation,
// then the offset; its texCoord
// in place of the reference's own.
static void texture_transform(const tinygltf::TextureInfo &info, TexCoordSource *source)
{
    source->set = info.texCoord;
    auto found = info.extensions.find("KHR_texture_transform");
    if (found == info.extensions.end() || !found->second.IsObject()) return;
    const tinygltf::Value &t = found->second;
    double ox = 0, oy = 0, r = 0, sx = 1, sy = 1;
    if (t.Has("offset")) ox = value_number(t.Get("offset"), 0, 0), oy = value_number(t.Get("offset"), 1, 0);
    if (t.Has("scale")) sx = value_number(t.Get("scale"), 0, 1), sy = value_number(t.Get("scale"), 1, 1);
    if (t.Has("rotation") && t.Get("rotation").IsNumber() && isfinite(t.Get("rotation").GetNumberAsDouble()))
        r = t.Get("rotation").GetNumberAsDouble();
    if (t.Has("texCoord") && t.Get("texCoord").IsInt()) source->set = t.Get("texCoord").GetNumberAsInt();
    double c = cos(r), s = sin(r);
    // glTF's rotation matrix is (cos, sin; -sin, cos) on (u, v), the v axis
    // running down the image.
    const double m[6] = {c * sx, s * sy, ox, -s * sx, c * sy, oy};
    memcpy(source->m, m, sizeof m);
}

static MaterialColour material_colour(const tinygltf::Model &g, int material, TexCoordSource *source)
{
    MaterialColour mc = {{1, 1, 1, 1}, "", -1, false, -1, material, false};
    *source = TexCoordSource();
    if (material < 0) return mc;
    if (material >= (int)g.materials.size())
        import_fail("a primitive names the material %d, which does not exist", material);
    const tinygltf::Material &m = g.materials[material];
    mc.name = m.name;
    mc.alpha_used = m.alphaMode != "OPAQUE";
    const tinygltf::PbrMetallicRoughness &pbr = m.pbrMetallicRoughness;
    if (pbr.baseColorFactor.size() == 4) mc.factor = pbr.baseColorFactor;
    // A blended material at below half alpha (a glass) would vanish in the
    // viewer's one-bit transparency: its faces are drawn opaque, the
    // texels' own alpha still cutting out where it is below one half.
    if (m.alphaMode == "BLEND" && mc.factor[3] < 0.5) mc.faint = true, mc.factor[3] = 1;
    int t = pbr.baseColorTexture.index;
    if (t >= 0) {
        if (t >= (int)g.textures.size())
            import_fail("material %d names the texture %d, which does not exist", material, t);
        mc.image = g.textures[t].source;
        if (mc.image < 0 || mc.image >= (int)g.images.size()) import_fail("texture %d has no image", t);
        texture_transform(pbr.baseColorTexture, source);
        // Models converted by other programs often name image files left
        // behind on the machine that made them: the material's colour
        // stands in (the report says so).
        const tinygltf::Image &img = g.images[mc.image];
        if (img.image.empty() && !img.uri.empty() && img.uri.rfind("data:", 0) != 0)
            mc.missing = mc.image, mc.image = -1, *source = TexCoordSource();
    }
    return mc;
}

static void note_once(Importer *im, const std::string &line)
{
    std::vector<std::string> &notes = im->result->report.notes;
    if (std::find(notes.begin(), notes.end(), line) == notes.end()) notes.push_back(line);
}

static int power_of_two_above(int n)
{
    int p = 1;
    while (p < n) p *= 2;
    return p;
}

// The w x h RGBA texels stretched over W x H, each new texel the bilinear
// blend of the four whose centres surround its centre.
static std::vector<uint8_t> rgba_stretch(const std::vector<uint8_t> &src, int w, int h, int W, int H)
{
    std::vector<uint8_t> out((size_t)W * H * 4);
    for (int y = 0; y < H; y++) {
        double fy = std::max(0.0, std::min(h - 1.0, (y + 0.5) * h / H - 0.5));
        int y0 = (int)fy, y1 = std::min(h - 1, y0 + 1);
        double ty = fy - y0;
        for (int x = 0; x < W; x++) {
            double fx = std::max(0.0, std::min(w - 1.0, (x + 0.5) * w / W - 0.5));
            int x0 = (int)fx, x1 = std::min(w - 1, x0 + 1);
            double tx = fx - x0;
            for (int c = 0; c < 4; c++) {
                auto at = [&](int xx, int yy) { return (double)src[((size_t)yy * w + xx) * 4 + c]; };
                double top = at(x0, y0) * (1 - tx) + at(x1, y0) * tx, bottom = at(x0, y1) * (1 - tx) + at(x1, y1) * tx;
                out[((size_t)y * W + x) * 4 + c] = (uint8_t)lround(top * (1 - ty) + bottom * ty);
            }
        }
    }
    return out;
}

void texture_repeat_find(Importer *im, const tinygltf::Primitive &prim, const std::string &where)
{
    TexCoordSource source;
    MaterialColour mc = material_colour(im->model->g, prim.material, &source);
    if (mc.image < 0 || im->repeated_images.count(mc.image)) return;
    auto found = prim.attributes.find("TEXCOORD_" + std::to_string(source.set));
    if (found == prim.attributes.end()) return; // refused when its corners are read
    std::vector<double> uv = accessor_read_as(*im->model, found->second, (where + " TEXCOORD").c_str(), 2);
    const double *m = source.m, slack = 1e-3;
    for (size_t i = 0; i + 1 < uv.size(); i += 2) {
        double u = m[0] * uv[i] + m[1] * uv[i + 1] + m[2], v = m[3] * uv[i] + m[4] * uv[i + 1] + m[5];
        if (u < -slack || u > 1 + slack || v < -slack || v > 1 + slack) {
            im->repeated_images.insert(mc.image);
            return;
        }
    }
}

// The image's texels, tinted by the colour factor, as palette indices. An
// image that repeats across its faces and whose sides are not powers of
// two is stretched to them, as the viewer's -s does when it draws, so that
// it wraps at its own edges rather than at the viewer's padding.
static void texture_from_image(Importer *im, const MaterialColour &mc, TextureRecord *tex)
{
    const tinygltf::Image &img = im->model->g.images[mc.image];
    if (img.component != 4 || img.bits != 8 || img.width <= 0 || img.height <= 0 ||
        img.image.size() != (size_t)img.width * img.height * 4)
        import_fail("image %d was not decoded", mc.image);
    tex->name = name8(img.name, name8(mc.name, "tex" + std::to_string(mc.image)));
    int W = power_of_two_above(img.width), H = power_of_two_above(img.height);
    const std::vector<uint8_t> *texels = &img.image;
    std::vector<uint8_t> stretched;
    if (im->repeated_images.count(mc.image) && (W != img.width || H != img.height)) {
        stretched = rgba_stretch(img.image, img.width, img.height, W, H);
        texels = &stretched;
        char line[200];
        snprintf(line, sizeof line,
                 "image %d (%d x %d texels) repeats across its faces: stretched to %d x %d, as the viewer's -s "
                 "would, so that it wraps at its own edges",
                 mc.image, img.width, img.height, W, H);
        note_once(im, line);
    } else {
        W = img.width, H = img.height;
    }
    tex->width = (int16_t)W;
    tex->height = (int16_t)H;
    tex->bitmap.resize((size_t)W * H);
    const std::vector<double> &factor = mc.factor;
    bool plain = factor[0] == 1 && factor[1] == 1 && factor[2] == 1;
    size_t count = tex->bitmap.size();
    std::vector<uint8_t> rgb(count * 3);
    std::vector<char> opaque(count);
    ImportReport *report = &im->result->report;
    for (size_t i = 0; i < count; i++) {
        const uint8_t *p = &(*texels)[i * 4];
        for (int c = 0; c < 3; c++)
            rgb[i * 3 + c] = plain ? p[c] : srgb_byte_of_linear(srgb_byte_linear(p[c]) * factor[c]);
        uint8_t a = (uint8_t)lround(std::max(0.0, std::min(1.0, p[3] / 255.0 * factor[3])) * 255);
        opaque[i] = !(mc.alpha_used && a < 128);
        if (!opaque[i]) report->texels_transparent++;
    }
    PaletteFit fit;
    palette_fit(im, rgb, opaque, W, H, &fit);
    for (size_t i = 0; i < count; i++) {
        tex->bitmap[i] = fit.index[i];
        if (!opaque[i]) continue;
        const uint8_t *q = palette_table[fit.index[i]], *c = &rgb[i * 3];
        bool same = q[0] == c[0] && q[1] == c[1] && q[2] == c[2];
        texel_count(report, same ? 0 : oklab_distance(oklab_of_srgb(c[0], c[1], c[2]), palette_lab(im, fit.index[i])));
    }
    report->textures_fitted++;
    report->seen_error_sum += fit.seen_error;
    report->seen_error_nearest_sum += fit.seen_error_nearest;
    if (fit.dithered) report->textures_dithered++;
}

// The report's lines on what of the material's colour is lost.
static void material_notes(Importer *im, const MaterialColour &mc)
{
    const tinygltf::Model &g = im->model->g;
    if (mc.missing >= 0)
        note_once(im, "image " + std::to_string(mc.missing) + " (" + g.images[mc.missing].uri +
                          ") could not be read: the faces of its materials take their colour");
    if (mc.faint) {
        char alpha[32];
        snprintf(alpha, sizeof alpha, "%.2f", g.materials[mc.material].pbrMetallicRoughness.baseColorFactor[3]);
        std::string name = mc.name.empty() ? "" : " (" + mc.name + ")";
        note_once(im, "material " + std::to_string(mc.material) + name + " is blended at alpha " + alpha +
                          ", which one-bit transparency cannot draw: its faces are drawn opaque");
    }
}

// The texture of a material for triangle faces: its base colour texture (or
// -1 when it has none) and the texture coordinate set it uses. A material
// without a texture gets a small texture of its colour, unless that colour
// is black, which is how the viewer draws untextured faces.
int material_texture(Importer *im, int material, TexCoordSource *source)
{
    MaterialColour mc = material_colour(im->model->g, material, source);
    material_notes(im, mc);
    const std::vector<double> &factor = mc.factor;
    uint64_t key = 0;
    for (int c = 0; c < 4; c++) key = key << 16 | (uint16_t)lround(std::max(0.0, std::min(1.0, factor[c])) * 65535);
    if (!mc.alpha_used) key |= 1ull << 63;
    auto found = im->texture_of.find({mc.image, key});
    if (found != im->texture_of.end()) return found->second;

    TextureRecord tex;
    if (mc.image >= 0) {
        texture_from_image(im, mc, &tex);
    } else {
        if (factor[0] < 0.002 && factor[1] < 0.002 && factor[2] < 0.002 && (!mc.alpha_used || factor[3] >= 0.5)) {
            im->texture_of[{mc.image, key}] = -1;
            return -1;
        }
        // Two by two texels, as the viewer pads a single texel anyway; the
        // faces take the colour at the texels' shared corner.
        tex.name = name8(mc.name, "colour");
        tex.width = tex.height = 2;
        uint8_t index = texel_index(im, srgb_byte_of_linear(factor[0]), srgb_byte_of_linear(factor[1]), srgb_byte_of_linear(factor[2]),
                                    (uint8_t)lround(std::max(0.0, std::min(1.0, factor[3])) * 255), mc.alpha_used);
        tex.bitmap.assign(4, index);
        im->result->report.colour_textures++;
    }
    ShapeRecords &shape = im->result->shape;
    if (shape.textures.size() >= (size_t)FORMAT_MAX_TEXTURES) import_fail("more than %d textures", FORMAT_MAX_TEXTURES);
    shape.textures.push_back(tex);
    im->colour_texture.push_back(mc.image < 0);
    int index = (int)shape.textures.size() - 1;
    im->texture_of[{mc.image, key}] = index;
    return index;
}

bool material_has_image(const tinygltf::Model &g, int material)
{
    TexCoordSource source;
    return material_colour(g, material, &source).image >= 0;
}

int vertex_colour_texture(Importer *im, int material, const double *rgb)
{
    TexCoordSource source;
    MaterialColour mc = material_colour(im->model->g, material, &source);
    material_notes(im, mc);
    double d;
    uint8_t index = palette_nearest(im, srgb_byte_of_linear(rgb[0] * mc.factor[0]), srgb_byte_of_linear(rgb[1] * mc.factor[1]),
                                    srgb_byte_of_linear(rgb[2] * mc.factor[2]), &d);
    ImportReport *report = &im->result->report;
    report->vertex_colour_distance = std::max(report->vertex_colour_distance, d);
    // Keyed apart from the materials' own textures: no image, and a key
    // their colour factors' keys never take.
    std::pair<int, uint64_t> key = {-2, index};
    auto found = im->texture_of.find(key);
    if (found != im->texture_of.end()) return found->second;
    TextureRecord tex;
    tex.name = name8(mc.name, "colour");
    tex.width = tex.height = 2;
    tex.bitmap.assign(4, index);
    ShapeRecords &shape = im->result->shape;
    if (shape.textures.size() >= (size_t)FORMAT_MAX_TEXTURES) import_fail("more than %d textures", FORMAT_MAX_TEXTURES);
    shape.textures.push_back(tex);
    im->colour_texture.push_back(true);
    report->vertex_colour_textures++;
    int texture = (int)shape.textures.size() - 1;
    im->texture_of[key] = texture;
    return texture;
}

int16_t texel_coord(double value, int size, bool *clamped)
{
    double t = round(value * size);
    if (t < -32768 || t > 32767) {
        *clamped = true;
        t = std::max(-32768.0, std::min(32767.0, t));
    }
    return (int16_t)t;
}
