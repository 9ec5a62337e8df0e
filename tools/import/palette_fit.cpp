// Texels into the fixed palette: each colour's nearest palette colour in
// OKLab, and, where it brings the colour seen over a few texels nearer, the
// error of each texel carried on to its neighbours (Floyd-Steinberg, in
// linear light, whose mixtures are what the eye sees of fine texels).
#include <math.h>

#include <algorithm>

#include "lib/palette.h"
#include "tools/import/import_stages.h"
#include "tools/import/oklab.h"

namespace {

const Importer::ColourSpaces &colour_spaces(Importer *im)
{
    Importer::ColourSpaces &cs = im->colours;
    if (!cs.ready) {
        for (int i = 0; i < 256; i++) cs.linear_of_byte[i] = srgb_byte_linear((uint8_t)i);
        for (int i = 0; i < 255; i++) {
            for (int c = 0; c < 3; c++) cs.palette_linear[i][c] = cs.linear_of_byte[palette_table[i][c]];
            cs.palette_lab[i] = oklab_of_linear(cs.palette_linear[i][0], cs.palette_linear[i][1], cs.palette_linear[i][2]);
        }
        cs.ready = true;
    }
    return cs;
}

// The mean OKLab distance between the source and the palette texels, each
// seen as the mean of the opaque texels of the 3 x 3 around it (linear).
double seen_error(const Importer::ColourSpaces &ps, const std::vector<double> &source,
                  const std::vector<uint8_t> &index, const std::vector<char> &opaque, int w, int h)
{
    double total = 0;
    size_t counted = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            if (!opaque[(size_t)y * w + x]) continue;
            double want[3] = {0, 0, 0}, got[3] = {0, 0, 0};
            int n = 0;
            for (int yy = std::max(0, y - 1); yy <= std::min(h - 1, y + 1); yy++)
                for (int xx = std::max(0, x - 1); xx <= std::min(w - 1, x + 1); xx++) {
                    size_t j = (size_t)yy * w + xx;
                    if (!opaque[j]) continue;
                    for (int c = 0; c < 3; c++) want[c] += source[j * 3 + c], got[c] += ps.palette_linear[index[j]][c];
                    n++;
                }
            total += oklab_distance(oklab_of_linear(want[0] / n, want[1] / n, want[2] / n),
                                    oklab_of_linear(got[0] / n, got[1] / n, got[2] / n));
            counted++;
        }
    return counted ? total / counted : 0;
}

} // namespace

Lab palette_lab(Importer *im, uint8_t index)
{
    return colour_spaces(im).palette_lab[index];
}

uint8_t palette_nearest(Importer *im, uint8_t r, uint8_t g, uint8_t b, double *distance)
{
    const Importer::ColourSpaces &ps = colour_spaces(im);
    uint32_t key = (uint32_t)r << 16 | (uint32_t)g << 8 | b;
    auto found = im->palette_of.find(key);
    int best = found == im->palette_of.end() ? -1 : found->second;
    if (best < 0 || distance) {
        Lab lab = oklab_of_linear(ps.linear_of_byte[r], ps.linear_of_byte[g], ps.linear_of_byte[b]);
        if (best < 0) {
            double best_d = -1;
            for (int i = 0; i < 255; i++) {
                double dL = lab.L - ps.palette_lab[i].L, da = lab.a - ps.palette_lab[i].a, db = lab.b - ps.palette_lab[i].b;
                double d = dL * dL + da * da + db * db;
                if (best_d < 0 || d < best_d) best_d = d, best = i;
            }
            im->palette_of[key] = (uint8_t)best;
        }
        const uint8_t *p = palette_table[best];
        if (distance) *distance = p[0] == r && p[1] == g && p[2] == b ? 0 : oklab_distance(lab, ps.palette_lab[best]);
    }
    return (uint8_t)best;
}

void palette_fit(Importer *im, const std::vector<uint8_t> &rgb, const std::vector<char> &opaque, int w, int h,
                 PaletteFit *fit)
{
    const Importer::ColourSpaces &ps = colour_spaces(im);
    size_t count = (size_t)w * h;
    std::vector<double> source(count * 3);
    for (size_t i = 0; i < count * 3; i++) source[i] = ps.linear_of_byte[rgb[i]];
    std::vector<uint8_t> nearest(count, 255), dithered(count, 255);
    for (size_t i = 0; i < count; i++)
        if (opaque[i]) nearest[i] = palette_nearest(im, rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2], nullptr);
    // Rows in turn, every other one from the right.
    std::vector<double> carried = source;
    for (int y = 0; y < h; y++) {
        int step = y % 2 ? -1 : 1;
        for (int k = 0; k < w; k++) {
            int x = step > 0 ? k : w - 1 - k;
            size_t i = (size_t)y * w + x;
            if (!opaque[i]) continue;
            // A texel of a palette colour keeps it, and the error carried
            // to it goes no further: art made for the palette stays as made.
            const uint8_t *exact = palette_table[nearest[i]];
            if (exact[0] == rgb[i * 3] && exact[1] == rgb[i * 3 + 1] && exact[2] == rgb[i * 3 + 2]) {
                dithered[i] = nearest[i];
                continue;
            }
            double want[3];
            for (int c = 0; c < 3; c++) want[c] = std::max(0.0, std::min(1.0, carried[i * 3 + c]));
            uint8_t index = palette_nearest(im, srgb_byte_of_linear(want[0]), srgb_byte_of_linear(want[1]),
                                            srgb_byte_of_linear(want[2]), nullptr);
            dithered[i] = index;
            const struct {
                int dx, dy;
                double share;
            } to[4] = {{step, 0, 7 / 16.0}, {-step, 1, 3 / 16.0}, {0, 1, 5 / 16.0}, {step, 1, 1 / 16.0}};
            for (const auto &t : to) {
                int xx = x + t.dx, yy = y + t.dy;
                if (xx < 0 || xx >= w || yy >= h || !opaque[(size_t)yy * w + xx]) continue;
                size_t j = (size_t)yy * w + xx;
                for (int c = 0; c < 3; c++) carried[j * 3 + c] += (want[c] - ps.palette_linear[index][c]) * t.share;
            }
        }
    }
    fit->seen_error_nearest = seen_error(ps, source, nearest, opaque, w, h);
    double seen_dithered = seen_error(ps, source, dithered, opaque, w, h);
    fit->dithered = seen_dithered < fit->seen_error_nearest;
    fit->seen_error = fit->dithered ? seen_dithered : fit->seen_error_nearest;
    fit->index = fit->dithered ? dithered : nearest;
}
