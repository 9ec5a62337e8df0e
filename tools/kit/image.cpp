// Picture files: PNG, GIF and TGA.
#include "tools/kit/image.h"

#include <gif_lib.h>
#include <png.h>
#include <setjmp.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

// Moves pixels between memory and picture files in three formats. The PNG writers each fill a
// sink, for memory or for a file, and share one encoder whose errors return by a long jump; PNG
// reading goes through libpng's simplified interface instead. A GIF is written by gif_begin,
// gif_frame for each picture and gif_end, in that order, with a GifWriter carrying the last frame
// so that the next can be cut down to what changed. GIF reading replays the frames on one canvas,
// and TGA files are read and built whole in memory.
PixelRows picture_rows(const Picture &picture)
{
    return PixelRows{picture.rgba.data(), picture.width, picture.height, 4, (ptrdiff_t)picture.width * 4};
}

// ---- PNG

// Where libpng's bytes go, and its last error.
struct PngSink {
    // The callers here set one of memory and file and leave the other null; the callbacks choose
    // what to do by which one is set.
    std::vector<uint8_t> *memory;
    FILE *file;
    const char *message;
};

// Appends after whatever the vector already holds.
static void png_append(png_structp png, png_bytep data, png_size_t length)
{
    PngSink *sink = (PngSink *)png_get_io_ptr(png);
    if (sink->memory) {
        sink->memory->insert(sink->memory->end(), data, data + length);
    } else if (fwrite(data, 1, length, sink->file) != length) {
        // Does not return: libpng calls png_failed, which jumps back to png_encode_into.
        png_error(png, "Write Error");
    }
}

static void png_flush_sink(png_structp png)
{
    PngSink *sink = (PngSink *)png_get_io_ptr(png);
    if (sink->file) fflush(sink->file);
}

// Into a file libpng's own lines are kept ("libpng error: ..." on stderr);
// into memory the caller reports.
static void png_failed(png_structp png, png_const_charp message)
{
    PngSink *sink = (PngSink *)png_get_error_ptr(png);
    if (!sink->message) sink->message = message;
    if (sink->file) fprintf(stderr, "libpng error: %s\n", message);
    // libpng requires that an error handler never returns to it, so control goes to the setjmp in
    // png_encode_into, which frees the structures.
    png_longjmp(png, 1);
}

static void png_warned(png_structp png, png_const_charp message)
{
    PngSink *sink = (PngSink *)png_get_error_ptr(png);
    if (sink->file) fprintf(stderr, "libpng warning: %s\n", message);
}

static bool png_encode_into(const PixelRows &rows, bool srgb, PngSink *sink, std::string *error,
                            const std::vector<PngText> *texts = nullptr)
{
    // Made before libpng's setjmp, which a failure returns to.
    std::vector<png_text> chunks;
    // The chunks only borrow the strings' pointers, so texts must stay unchanged until
    // png_set_text has run.
    if (texts)
        for (const PngText &t : *texts) {
            png_text chunk;
            memset(&chunk, 0, sizeof chunk);
            // This must be set explicitly: the zero left by memset would ask for a compressed zTXt
            // chunk instead of tEXt.
            chunk.compression = PNG_TEXT_COMPRESSION_NONE;
            chunk.key = (png_charp)t.key.c_str();
            chunk.text = (png_charp)t.text.c_str();
            chunk.text_length = t.text.size();
            chunks.push_back(chunk);
        }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, sink, png_failed, png_warned);
    if (!png) {
        if (error) *error = "png_create_write_struct failed";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // An error in a libpng call below comes back here as a nonzero setjmp. A null info takes the
    // same way out, which png_destroy_write_struct accepts; the sink may then hold no message,
    // hence the fallback text.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        if (error) *error = sink->message ? sink->message : "png_create_info_struct failed";
        return false;
    }
    png_set_write_fn(png, sink, png_append, png_flush_sink);
    png_set_IHDR(png, info, (png_uint_32)rows.width, (png_uint_32)rows.height, 8,
                 rows.channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The sRGB mark and the texts must be in info before png_write_info, which writes the chunks
    // that stand ahead of the pixels.
    if (srgb) png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    if (!chunks.empty()) png_set_text(png, info, chunks.data(), (int)chunks.size());
    png_write_info(png, info);
    // A negative stride walks back through memory. For 3 RGB rows of 2 pixels stored bottom first,
    // top is base + 12 and stride is -6, so the rows are read at 12, 6 and 0.
    for (int y = 0; y < rows.height; y++) png_write_row(png, (png_const_bytep)(rows.top + y * rows.stride));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// The PNG goes after the bytes already in out, and a failed encode leaves there what was written
// before the error.
bool png_encode(const PixelRows &rows, bool srgb, std::vector<uint8_t> *out, std::string *error)
{
    PngSink sink = {out, nullptr, nullptr};
    return png_encode_into(rows, srgb, &sink, error);
}

bool png_encode_text(const PixelRows &rows, const std::vector<PngText> &texts, std::vector<uint8_t> *out,
                     std::string *error)
{
    PngSink sink = {out, nullptr, nullptr};
    return png_encode_into(rows, false, &sink, error, &texts);
}

bool png_write(FILE *file, const PixelRows &rows, bool srgb, std::string *error)
{
    PngSink sink = {nullptr, file, nullptr};
    return png_encode_into(rows, srgb, &sink, error);
}

// Without alpha the fourth byte is dropped, not blended, so a transparent pixel keeps its stored
// colour.
bool png_write_picture(FILE *file, const Picture &picture, bool alpha)
{
    if (alpha) return png_write(file, picture_rows(picture), false);
    size_t pixels = (size_t)picture.width * picture.height;
    std::vector<uint8_t> rgb(pixels * 3);
    // Pixel 2, for example, copies bytes 8 to 10 of the RGBA data to bytes 6 to 8.
    for (size_t i = 0; i < pixels; i++) memcpy(&rgb[i * 3], &picture.rgba[i * 4], 3);
    PixelRows rows = {rgb.data(), picture.width, picture.height, 3, (ptrdiff_t)picture.width * 3};
    return png_write(file, rows, false);
}

// Works in two steps: the first call reads the header and reports the size and the file's format,
// then the format is replaced by the wanted one and the second call decodes and converts to it.
bool png_read(const std::string &path, PixelOrder order, bool bottom_first, int *width, int *height,
              std::vector<uint8_t> *pixels, std::string *error, int *file_channels)
{
    png_image png;
    memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        if (error) *error = path + ": " + png.message;
        return false;
    }
    // Has to be read before the next assignment, while png.format still describes the file.
    if (file_channels) *file_channels = (int)PNG_IMAGE_SAMPLE_CHANNELS(png.format);
    png.format = order == PIXELS_RGBA ? PNG_FORMAT_RGBA : order == PIXELS_BGR ? PNG_FORMAT_BGR : PNG_FORMAT_RGB;
    *width = (int)png.width;
    *height = (int)png.height;
    // The size and the stride both depend on png.format, so they are computed after it is set.
    pixels->resize(PNG_IMAGE_SIZE(png));
    const png_int_32 stride = (png_int_32)PNG_IMAGE_ROW_STRIDE(png);
    // With a negative stride libpng still takes the buffer's lowest address, unlike PixelRows,
    // whose top points at the top row. The null background means that, where alpha is removed,
    // libpng composes the pixels onto what the buffer holds.
    if (!png_image_finish_read(&png, nullptr, pixels->data(), bottom_first ? -stride : stride, nullptr)) {
        if (error) *error = path + ": " + png.message;
        return false;
    }
    return true;
}

bool png_read_picture(const std::string &path, Picture *picture, std::string *error)
{
    return png_read(path, PIXELS_RGBA, false, &picture->width, &picture->height, &picture->rgba, error);
}

// ---- GIF

struct GifWriter {
    // Owned by the writer until gif_end; its UserData is the caller's FILE, which is not closed
    // here.
    GifFileType *gif;
    int width, height;
    // Allocated once for a whole frame; each frame packs its rectangle at the front, with rows
    // rect.width apart.
    std::vector<GifPixelType> indices;
    std::vector<uint8_t> previous; // the last frame's RGBA, empty before the first
};

static int gif_output(GifFileType *gif, const GifByteType *bytes, int length)
{
    // A count short of length tells giflib that the write failed.
    return (int)fwrite(bytes, 1, (size_t)length, (FILE *)gif->UserData);
}

GifWriter *gif_begin(FILE *file, int width, int height)
{
    int error = 0;
    GifFileType *gif = EGifOpen(file, gif_output, &error);
    if (!gif) return nullptr;
    // Selects GIF89a, the version that has the extensions used for looping, delays and
    // transparency.
    EGifSetGifVersion(gif, true);
    // No global colour map is given, since each frame brings its own.
    if (EGifPutScreenDesc(gif, width, height, 8, 0, nullptr) == GIF_ERROR) {
        EGifCloseFile(gif, &error);
        return nullptr;
    }
    // The application extension that makes viewers loop the frames.
    static const GifByteType loop_name[] = "NETSCAPE2.0";
    // The sub-block's number, then the repeat count in 16 bits, low byte first; a count of zero
    // repeats without end.
    static const GifByteType loop_forever[] = {1, 0, 0};
    // The lengths 11 and 3 are the blocks' exact sizes; 11 leaves out the string's closing zero.
    if (EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
        EGifPutExtensionBlock(gif, 11, loop_name) == GIF_ERROR ||
        EGifPutExtensionBlock(gif, 3, loop_forever) == GIF_ERROR || EGifPutExtensionTrailer(gif) == GIF_ERROR) {
        EGifCloseFile(gif, &error);
        return nullptr;
    }
    // Created only once the header is written, so the failures above have just gif to release.
    GifWriter *writer = new GifWriter{gif, width, height, {}, {}};
    writer->indices.resize((size_t)width * height);
    return writer;
}

// Packs a colour as 0xRRGGBB, so 255, 128, 0 gives 0xff8000. The top byte stays zero, which keeps
// a key from ever equalling COLOUR_EMPTY; alpha is ignored.
static uint32_t rgb_key(const uint8_t *p)
{
    return (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
}

// A frame's colours and their palette indices: open addressing on the
// 24-bit colour, four times as many slots as a palette holds, and the last
// colour met kept aside (neighbouring pixels are mostly one colour).
enum { COLOUR_SLOTS = 1024, COLOUR_EMPTY = 0xffffffffu, COLOUR_LIMIT = 255 };
struct ColourIndex {
    uint32_t keys[COLOUR_SLOTS];
    uint8_t indices[COLOUR_SLOTS];
    // Both the number of colours held and the next index to give out.
    int count;
    uint32_t last_key;
    int last_index;
};

static void colour_index_init(ColourIndex *colours)
{
    // Bytes of 0xff make each key COLOUR_EMPTY. The indices need no clearing because one is read
    // only after its key has been stored.
    memset(colours->keys, 0xff, sizeof colours->keys);
    colours->count = 0;
    colours->last_key = COLOUR_EMPTY;
    colours->last_index = 0;
}

// The index of colour key, given the next free one (and its entry in
// table) when it is new; -1 when it is new and the palette is full.
static int colour_index_find(ColourIndex *colours, uint32_t key, GifColorType *table)
{
    if (key == colours->last_key) return colours->last_index;
    // The product wraps at 32 bits and its top 10 bits give a slot from 0 to 1023; key 1 lands in
    // slot 632. The shift of 22 therefore goes with COLOUR_SLOTS being 1024. Probing ends because
    // at most 255 slots are ever filled.
    uint32_t slot = (key * 2654435761u) >> 22;
    while (colours->keys[slot] != key && colours->keys[slot] != COLOUR_EMPTY) slot = (slot + 1) % COLOUR_SLOTS;
    if (colours->keys[slot] == COLOUR_EMPTY) {
        // Indices 0 to 254 are then in use, and 255 must stay free for transparency.
        if (colours->count == COLOUR_LIMIT) return -1;
        colours->keys[slot] = key;
        colours->indices[slot] = (uint8_t)colours->count;
        table[colours->count] = GifColorType{(GifByteType)(key >> 16), (GifByteType)(key >> 8), (GifByteType)key};
        colours->count++;
    }
    colours->last_key = key;
    colours->last_index = colours->indices[slot];
    return colours->last_index;
}

// The cube's levels: 6 of red and blue, 7 of green (the eye's most sensitive).
static int cube_level(uint8_t value, int levels)
{
    // Rounds to the nearest level: with 6 levels, 25 gives 252 / 255 = 0, 26 gives 257 / 255 = 1,
    // and 255 gives 5.
    return (value * (levels - 1) + 127) / 255;
}

// The smallest rectangle holding every pixel that differs from the last
// frame (the whole frame for the first); 1 x 1 when none does.
struct Rect {
    int left, top, width, height;
};

static Rect changed_rect(const GifWriter *writer, const Picture &frame)
{
    Rect whole = {0, 0, writer->width, writer->height};
    if (writer->previous.empty()) return whole;
    // The corners start inside out, so the first differing pixel sets both sides.
    int x0 = writer->width, y0 = writer->height, x1 = -1, y1 = -1;
    for (int y = 0; y < writer->height; y++) {
        const uint8_t *a = &frame.rgba[(size_t)y * writer->width * 4];
        const uint8_t *b = &writer->previous[(size_t)y * writer->width * 4];
        // Equal rows are passed over with one comparison, so only rows with a difference reach the
        // updates of y0 and y1 below.
        if (!memcmp(a, b, (size_t)writer->width * 4)) continue;
        for (int x = 0; x < writer->width; x++) {
            if (memcmp(a + x * 4, b + x * 4, 4)) {
                if (x < x0) x0 = x;
                if (x > x1) x1 = x;
            }
        }
        if (y < y0) y0 = y;
        y1 = y;
    }
    // The frame still needs an image in the file for its delay to apply to, so one unchanged pixel
    // is drawn again.
    if (x1 < 0) return Rect{0, 0, 1, 1};
    // Both corners are inclusive: x0 = 3 and x1 = 5 make a width of 3.
    return Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// Turns the frame into palette indices, then writes its control block, its colour table and its
// rows. The frame must have the writer's width and height, because its pixels are addressed with
// those.
bool gif_frame(GifWriter *writer, const Picture &frame, int delay_centiseconds, bool transparent)
{
    // Index 255 is kept for the transparent pixels.
    const int TRANSPARENT_INDEX = 255;
    // Over an opaque background a frame is only what changed, drawn over
    // the last one; a transparent one must clear what the last one drew.
    Rect rect = transparent ? Rect{0, 0, writer->width, writer->height} : changed_rect(writer, frame);
    GifColorType table[256];
    // All 256 entries go into the file, so the unused ones are set to black.
    memset(table, 0, sizeof table);
    GifPixelType *out = writer->indices.data();
    // The frame's own colours when it has no more than 255, numbered in the
    // order they are first met; the cube below otherwise.
    bool exact = true;
    {
        ColourIndex colours;
        colour_index_init(&colours);
        for (int y = 0; y < rect.height && exact; y++) {
            const uint8_t *p = &frame.rgba[((size_t)(rect.top + y) * writer->width + rect.left) * 4];
            GifPixelType *row = out + (size_t)y * rect.width;
            for (int x = 0; x < rect.width; x++, p += 4) {
                if (transparent && p[3] < 128) {
                    row[x] = TRANSPARENT_INDEX;
                    continue;
                }
                const int index = colour_index_find(&colours, rgb_key(p), table);
                if (index < 0) {
                    // Leaves both loops; the indices filled so far are all rewritten by the cube
                    // pass.
                    exact = false;
                    break;
                }
                row[x] = (GifPixelType)index;
            }
        }
    }
    // The cube takes entries 0 to 251. Colours left in 252 to 254 by the pass above do no harm, as
    // no pixel refers to them.
    if (!exact) {
        for (int r = 0; r < 6; r++)
            for (int g = 0; g < 7; g++)
                for (int b = 0; b < 6; b++)
                    table[(r * 7 + g) * 6 + b] =
                        GifColorType{(GifByteType)(r * 255 / 5), (GifByteType)(g * 255 / 6), (GifByteType)(b * 255 / 5)};
        // Each channel's share of the cube index, per value.
        uint8_t red[256], green[256], blue[256];
        // One step of red is worth 7 * 6 = 42 entries, one of green 6 and one of blue 1. The
        // colour 255, 128, 0 has levels 5, 3, 0 and index 210 + 18 + 0 = 228, which the table
        // holds as 255, 127, 0. The largest index is 251, clear of the transparent one.
        for (int v = 0; v < 256; v++) {
            red[v] = (uint8_t)(cube_level((uint8_t)v, 6) * 42);
            green[v] = (uint8_t)(cube_level((uint8_t)v, 7) * 6);
            blue[v] = (uint8_t)cube_level((uint8_t)v, 6);
        }
        for (int y = 0; y < rect.height; y++) {
            const uint8_t *p = &frame.rgba[((size_t)(rect.top + y) * writer->width + rect.left) * 4];
            GifPixelType *row = out + (size_t)y * rect.width;
            for (int x = 0; x < rect.width; x++, p += 4)
                row[x] = transparent && p[3] < 128 ? (GifPixelType)TRANSPARENT_INDEX
                                                   : (GifPixelType)(red[p[0]] + green[p[1]] + blue[p[2]]);
        }
    }

    GraphicsControlBlock control;
    // Leaving an opaque frame in place is what lets the next one hold only its changed rectangle.
    control.DisposalMode = transparent ? DISPOSE_BACKGROUND : DISPOSE_DO_NOT;
    control.UserInputFlag = false;
    control.DelayTime = delay_centiseconds;
    control.TransparentColor = transparent ? TRANSPARENT_INDEX : NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    size_t length = EGifGCBToExtension(&control, extension);
    ColorMapObject *map = GifMakeMapObject(256, table);
    if (!map) return false;
    // The control extension applies to the image that follows it, so it must be written first.
    bool ok = EGifPutExtension(writer->gif, GRAPHICS_EXT_FUNC_CODE, (int)length, extension) != GIF_ERROR &&
              EGifPutImageDesc(writer->gif, rect.left, rect.top, rect.width, rect.height, false, map) != GIF_ERROR;
    for (int y = 0; ok && y < rect.height; y++)
        ok = EGifPutLine(writer->gif, &writer->indices[(size_t)y * rect.width], rect.width) != GIF_ERROR;
    GifFreeMapObject(map);
    // The whole frame is kept, not just its rectangle, since the next comparison covers the full
    // canvas.
    writer->previous = frame.rgba;
    return ok;
}

// Closing writes the end of the GIF. The writer is freed even on failure and must not be used
// afterwards; the FILE stays open for the caller.
bool gif_end(GifWriter *writer)
{
    int error = 0;
    bool ok = EGifCloseFile(writer->gif, &error) != GIF_ERROR;
    delete writer;
    return ok;
}

bool gif_read(const std::string &path, std::vector<Picture> *frames, std::vector<int> *delays)
{
    int error = 0;
    GifFileType *gif = DGifOpenFileName(path.c_str(), &error);
    if (!gif) return false;
    if (DGifSlurp(gif) == GIF_ERROR) {
        DGifCloseFile(gif, &error);
        return false;
    }
    Picture canvas;
    canvas.width = gif->SWidth;
    canvas.height = gif->SHeight;
    canvas.rgba.assign((size_t)canvas.width * canvas.height * 4, 0);
    for (int i = 0; i < gif->ImageCount; i++) {
        const SavedImage &saved = gif->SavedImages[i];
        GraphicsControlBlock control;
        // giflib fills in defaults first, so a frame without a control block gets a delay of 0 and
        // no transparent colour.
        DGifSavedExtensionToGCB(gif, i, &control);
        // A frame's own table wins over the file's. With neither, nothing is drawn and the canvas
        // is pushed as it stands.
        const ColorMapObject *map = saved.ImageDesc.ColorMap ? saved.ImageDesc.ColorMap : gif->SColorMap;
        if (control.DisposalMode == DISPOSE_BACKGROUND) std::fill(canvas.rgba.begin(), canvas.rgba.end(), 0);
        // Only what lies on the canvas, through the colours the table has.
        for (int y = 0; map && y < saved.ImageDesc.Height; y++) {
            for (int x = 0; x < saved.ImageDesc.Width; x++) {
                int index = saved.RasterBits[(size_t)y * saved.ImageDesc.Width + x];
                int cx = x + saved.ImageDesc.Left, cy = y + saved.ImageDesc.Top;
                // A skipped pixel keeps what the canvas already shows there.
                if (index == control.TransparentColor || index >= map->ColorCount || cx >= canvas.width ||
                    cy >= canvas.height)
                    continue;
                uint8_t *p = &canvas.rgba[((size_t)cy * canvas.width + cx) * 4];
                p[0] = map->Colors[index].Red;
                p[1] = map->Colors[index].Green;
                p[2] = map->Colors[index].Blue;
                p[3] = 255;
            }
        }
        // Pushes a copy, while the canvas goes on to the next frame; frames and delays grow
        // together, so their entries match.
        frames->push_back(canvas);
        delays->push_back(control.DelayTime);
    }
    DGifCloseFile(gif, &error);
    return true;
}

// ---- TGA

bool tga_read(const std::string &path, RgbImage *image, std::string *error)
{
    // Unlike in the PNG functions, error must not be null here.
    FILE *fp = fopen(path.c_str(), "rb");
    if (!fp) {
        *error = "cannot open " + path;
        return false;
    }
    std::vector<uint8_t> data;
    uint8_t buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, fp)) > 0) data.insert(data.end(), buffer, buffer + n);
    fclose(fp);

    if (data.size() < 18) {
        *error = path + ": shorter than a TGA header";
        return false;
    }
    const uint8_t *h = data.data();
    int id_length = h[0], colour_map = h[1], kind = h[2], bits = h[16], descriptor = h[17];
    // Sizes are stored low byte first: the bytes 0x80 0x02 make 640.
    int width = h[12] | h[13] << 8, height = h[14] | h[15] << 8;
    if (colour_map != 0 || kind != 2 || bits != 24) {
        *error = path + ": not an uncompressed 24-bit true-colour TGA";
        return false;
    }
    size_t pixels = (size_t)width * height;
    // The test against 18 + id_length comes before the subtraction, which would otherwise wrap
    // around. A 2 x 2 image without an ID needs 12 bytes after the header: a 30-byte file gives 12
    // / 3 = 4 pixels and passes, 29 bytes give 3 and are refused. Extra bytes at the end are
    // allowed.
    if (width == 0 || height == 0 || data.size() < 18u + id_length || (data.size() - 18 - id_length) / 3 < pixels) {
        *error = path + ": image size does not match the file";
        return false;
    }
    bool top_first = descriptor & 0x20, right_first = descriptor & 0x10;
    image->width = width;
    image->height = height;
    image->rgb.assign(pixels * 3, 0);
    // The optional image ID lies between the header and the pixels.
    const uint8_t *src = h + 18 + id_length;
    for (int row = 0; row < height; row++) {
        // In a bottom-first file of height 3, row 0 goes to y = 2.
        int y = top_first ? row : height - 1 - row;
        for (int col = 0; col < width; col++) {
            int x = right_first ? width - 1 - col : col;
            const uint8_t *p = src + ((size_t)row * width + col) * 3;
            uint8_t *q = &image->rgb[((size_t)y * width + x) * 3];
            q[0] = p[2];
            q[1] = p[1];
            q[2] = p[0];
        }
    }
    return true;
}

// Replaces the contents of out, where png_encode appends. The zero descriptor says bottom row
// first, the order of the input, so rows stay in place and only red and blue are swapped.
void tga_encode(const uint8_t *rgb_bottom_first, int width, int height, std::vector<uint8_t> *out)
{
    uint8_t header[18] = {0};
    header[2] = 2;
    header[12] = (uint8_t)(width & 0xff);
    header[13] = (uint8_t)((width >> 8) & 0xff);
    header[14] = (uint8_t)(height & 0xff);
    header[15] = (uint8_t)((height >> 8) & 0xff);
    header[16] = 24;
    size_t size = (size_t)width * height * 3;
    out->assign(header, header + sizeof header);
    out->resize(sizeof header + size);
    uint8_t *bgr = out->data() + sizeof header;
    // Written as i + 2 < size so that an empty image, with size 0, skips the loop without an
    // unsigned wrap.
    for (size_t i = 0; i + 2 < size; i += 3) {
        bgr[i] = rgb_bottom_first[i + 2];
        bgr[i + 1] = rgb_bottom_first[i + 1];
        bgr[i + 2] = rgb_bottom_first[i];
    }
}
