// Writer of the character formats.
#include "write/iffwrite.h"

#include <stdio.h>
#include <string.h>

// Tags are stored as exactly four bytes: a shorter one is padded with spaces, a longer one is cut,
// and no terminator is written.
static void put_tag(IffWriter *w, const char *tag)
{
    char four[4] = {' ', ' ', ' ', ' '};
    memcpy(four, tag, strnlen(tag, 4));
    iffw_put(w, four, 4);
}

void iffw_put(IffWriter *w, const void *data, size_t size)
{
    // Empty vectors may hand over a null data pointer, so nothing is done with it when there are
    // no bytes.
    if (!size) return;
    const uint8_t *p = (const uint8_t *)data;
    w->out.insert(w->out.end(), p, p + size);
}

void iffw_put_u8(IffWriter *w, uint8_t value)
{
    w->out.push_back(value);
}

// Copies the value in the machine's own byte order, unlike the sizes from iffw_put_be32, which
// come out high byte first on any machine.
void iffw_put_i16(IffWriter *w, int16_t value)
{
    iffw_put(w, &value, 2);
}

void iffw_put_be32(IffWriter *w, uint32_t value)
{
    uint8_t b[4] = {(uint8_t)(value >> 24), (uint8_t)(value >> 16), (uint8_t)(value >> 8), (uint8_t)value};
    iffw_put(w, b, 4);
}

// Writes a zero size as a placeholder and pushes its offset for close_sized to patch. An offset
// stays valid when the output vector reallocates; a pointer would not.
static void open_sized(IffWriter *w, const char *tag)
{
    put_tag(w, tag);
    w->open.push_back(w->out.size());
    iffw_put_be32(w, 0);
}

// Patches the innermost size and pads odd-sized data to an even length.
static void close_sized(IffWriter *w)
{
    // Sizes nest as a stack, so each end call needs its own earlier begin; back() on an empty
    // stack is undefined.
    size_t at = w->open.back();
    w->open.pop_back();
    // The 4 covers the size field itself. With three data bytes after a tag at offset 0, the field
    // is at 4 and the output is 11 long: 11 - 4 - 4 = 3. The pad byte added below is not in this
    // size, but an enclosing form counts it because that form is measured later.
    size_t size = w->out.size() - at - 4;
    for (int i = 0; i < 4; i++) w->out[at + i] = (uint8_t)(size >> (24 - 8 * i));
    if (size & 1) w->out.push_back(0);
}

void iffw_form_begin(IffWriter *w, const char *type)
{
    open_sized(w, "FORM");
    // The type comes after the size field and so counts towards the form's size; a form with no
    // content has size 4.
    put_tag(w, type);
}

void iffw_form_end(IffWriter *w)
{
    close_sized(w);
}

void iffw_chunk_begin(IffWriter *w, const char *tag)
{
    open_sized(w, tag);
}

void iffw_chunk_end(IffWriter *w)
{
    close_sized(w);
}

void iffw_chunk(IffWriter *w, const char *tag, const void *data, size_t size)
{
    iffw_chunk_begin(w, tag);
    iffw_put(w, data, size);
    iffw_chunk_end(w);
}

// The indices are narrowed to 16 bits here and in the other face and map builders without a range
// check, so callers must stay within 32767.
LineFace line_face(int a, int b)
{
    return LineFace{0, {(int16_t)a, (int16_t)b}};
}

TrisFace tris_face(int a, int b, int c)
{
    return TrisFace{0, {(int16_t)a, (int16_t)b, (int16_t)c}};
}

QuadFace quad_face(int a, int b, int c, int d)
{
    return QuadFace{0, {(int16_t)a, (int16_t)b, (int16_t)c, (int16_t)d}};
}

TrisMap tris_map(int face, int texture, TexCoord c1, TexCoord c2, TexCoord c3)
{
    return TrisMap{(int16_t)face, (int16_t)texture, {c1, c2, c3}};
}

QuadMap quad_map(int face, int texture, TexCoord c1, TexCoord c2, TexCoord c3, TexCoord c4)
{
    return QuadMap{(int16_t)face, (int16_t)texture, {c1, c2, c3, c4}};
}

// Names fill a fixed eight bytes, zero-padded. A name of eight or more characters is cut there and
// has no terminator.
static void put_name8(IffWriter *w, const std::string &name)
{
    char eight[8] = {0};
    memcpy(eight, name.data(), name.size() < 8 ? name.size() : 8);
    iffw_put(w, eight, 8);
}

// Dumps the records as they lie in memory, so T must be a plain struct whose layout equals the
// file's. An empty list still gives a chunk, of size 0.
template <typename T> static void put_list_chunk(IffWriter *w, const char *tag, const std::vector<T> &list)
{
    iffw_chunk(w, tag, list.data(), list.size() * sizeof(T));
}

Bytes real_file(const ShapeRecords &shape)
{
    IffWriter w;
    iffw_form_begin(&w, "REAL");
    if (!shape.name.empty()) {
        iffw_chunk_begin(&w, "INFO");
        put_name8(&w, shape.name);
        iffw_chunk_end(&w);
    }
    iffw_form_begin(&w, "APPR");
    iffw_form_begin(&w, "POLY");
    put_list_chunk(&w, "VERT", shape.vertices);
    if (!shape.lines.empty()) {
        iffw_form_begin(&w, "LINE");
        put_list_chunk(&w, "FACE", shape.lines);
        iffw_form_end(&w);
    }
    // Maps without faces still open the form, with an empty FACE chunk ahead of them.
    if (!shape.tris.empty() || !shape.tris_maps.empty()) {
        iffw_form_begin(&w, "TRIS");
        put_list_chunk(&w, "FACE", shape.tris);
        if (!shape.tris_maps.empty()) put_list_chunk(&w, "MAPS", shape.tris_maps);
        iffw_form_end(&w);
    }
    if (!shape.quads.empty() || !shape.quad_maps.empty()) {
        iffw_form_begin(&w, "QUAD");
        put_list_chunk(&w, "FACE", shape.quads);
        if (!shape.quad_maps.empty()) put_list_chunk(&w, "MAPS", shape.quad_maps);
        iffw_form_end(&w);
    }
    if (!shape.textures.empty()) {
        iffw_form_begin(&w, "TXMS");
        iffw_chunk_begin(&w, "INFO");
        iffw_put_i16(&w, (int16_t)shape.textures.size());
        iffw_put_i16(&w, 0);
        iffw_chunk_end(&w);
        for (const TextureRecord &t : shape.textures) {
            // The two kinds differ in layout: TXMA has one more 16-bit zero before the bitmap and
            // three zero bytes after it.
            iffw_chunk_begin(&w, t.txma ? "TXMA" : "TXMP");
            put_name8(&w, t.name);
            iffw_put_i16(&w, t.width);
            iffw_put_i16(&w, t.height);
            if (t.txma) iffw_put_i16(&w, 0);
            iffw_put(&w, t.bitmap.data(), t.bitmap.size());
            if (t.txma) iffw_put(&w, "\0\0\0", 3);
            iffw_chunk_end(&w);
        }
        iffw_form_end(&w);
    }
    iffw_form_end(&w); // POLY
    iffw_form_end(&w); // APPR
    iffw_form_end(&w); // REAL
    return w.out;
}

Limb make_limb(int parent, int length, int offset_x, int offset_y, int offset_z)
{
    Limb limb;
    // The whole struct goes to the file byte for byte, so fields not set below, and any padding,
    // must be zero rather than stack garbage.
    memset(&limb, 0, sizeof limb);
    limb.Parent = (int16_t)parent;
    limb.Length = length;
    limb.Offset.x = offset_x;
    limb.Offset.y = offset_y;
    limb.Offset.z = offset_z;
    return limb;
}

void limb_skel_angle(Limb *limb, uint8_t x, uint8_t y, uint8_t z)
{
    limb->SkelAngle.X = x;
    limb->SkelAngle.Y = y;
    limb->SkelAngle.Z = z;
}

void limb_pose_angle(Limb *limb, uint8_t x, uint8_t y, uint8_t z)
{
    limb->PoseAngle.X = x;
    limb->PoseAngle.Y = y;
    limb->PoseAngle.Z = z;
}

Bytes skel_file(const std::vector<Limb> &limbs)
{
    IffWriter w;
    iffw_form_begin(&w, "SKEL");
    iffw_chunk_begin(&w, "VERS");
    iffw_put_i16(&w, 2);
    iffw_chunk_end(&w);
    put_list_chunk(&w, "LIMB", limbs);
    iffw_form_end(&w);
    return w.out;
}

Bytes skin_file(const std::vector<int16_t> &limb_of_vertex)
{
    IffWriter w;
    iffw_form_begin(&w, "SKIN");
    put_list_chunk(&w, "LINK", limb_of_vertex);
    iffw_form_end(&w);
    return w.out;
}

MotionRecord motion_record(const std::string &name, int limbs, int poses)
{
    MotionRecord m;
    m.name = name;
    m.limbs = limbs;
    m.poses = poses;
    m.angles.assign((size_t)3 * limbs * poses, 0);
    return m;
}

// Angles lie plane by plane, then limb by limb, with the poses of one limb side by side. With 17
// limbs and 10 poses, plane 1, limb 2, pose 3 is at 170 + 20 + 3 = 193. A limb that holds still
// thus forms a run that prle_pack can shorten.
uint8_t &motion_angle(MotionRecord &motion, int plane, int limb, int pose)
{
    return motion.angles[(size_t)plane * motion.limbs * motion.poses + (size_t)limb * motion.poses + pose];
}

// Codes 1 to 128 announce that many literal bytes; codes 131 to 255 repeat the next byte code -
// 128 times. For example 5 5 5 5 7 8 becomes 132 5 2 7 8. Runs stop at 127 because 128 + 127 is
// the largest value a byte holds.
Bytes prle_pack(const uint8_t *data, size_t size)
{
    Bytes out;
    size_t i = 0;
    while (i < size) {
        size_t run = 1;
        while (i + run < size && run < 127 && data[i + run] == data[i]) run++;
        if (run >= 3) {
            out.push_back((uint8_t)(128 + run));
            out.push_back(data[i]);
            i += run;
            continue;
        }
        // A literal run stops where a repeat run of 3 begins.
        size_t start = i, n = 0;
        // Reached only when no run of 3 starts at i, so at least one byte is taken and the outer
        // loop always advances. Pairs stay literal.
        while (i < size && n < 128) {
            if (i + 2 < size && data[i] == data[i + 1] && data[i] == data[i + 2]) break;
            i++;
            n++;
        }
        out.push_back((uint8_t)n);
        out.insert(out.end(), data + start, data + start + n);
    }
    return out;
}

Bytes motn_file(const std::vector<MotionRecord> &motions)
{
    IffWriter w;
    iffw_form_begin(&w, "MOTN");
    for (const MotionRecord &m : motions) {
        MotnHeader header;
        memset(&header, 0, sizeof header);
        memcpy(header.Name, m.name.data(), m.name.size() < 76 ? m.name.size() : 76);
        header.LimbCount = (int16_t)m.limbs;
        header.PoseCount = (int16_t)m.poses;
        iffw_chunk(&w, "MOTN", &header, sizeof header);
        Bytes deltas = m.deltas;
        // Gives every pose exactly 18 delta bytes, zero where none were supplied, so the per-pose
        // reads below stay inside the buffer.
        deltas.resize((size_t)18 * m.poses, 0);
        if (m.pose_chunk) {
            iffw_chunk_begin(&w, "POSE");
            for (int p = 0; p < m.poses; p++) {
                iffw_put(&w, deltas.data() + 18 * p, 18);
                for (int l = 0; l < m.limbs; l++) {
                    // motion_angle takes a non-const reference; the motion is only read here.
                    MotionRecord &mm = const_cast<MotionRecord &>(m);
                    // POSE data is grouped by pose, not by plane: 18 delta bytes, then 8 bytes per
                    // limb, making 154 bytes a pose for 17 limbs.
                    uint8_t entry[8] = {motion_angle(mm, 0, l, p), motion_angle(mm, 1, l, p),
                                        motion_angle(mm, 2, l, p), 0, 0, 0, 0, 0};
                    iffw_put(&w, entry, 8);
                }
            }
            iffw_chunk_end(&w);
        } else {
            // Only the angles are packed; the deltas go in front of them uncompressed.
            Bytes packed = prle_pack(m.angles.data(), m.angles.size());
            iffw_chunk_begin(&w, "PRLE");
            iffw_put(&w, deltas.data(), deltas.size());
            iffw_put(&w, packed.data(), packed.size());
            iffw_chunk_end(&w);
        }
    }
    iffw_form_end(&w);
    return w.out;
}

std::string bed_text(const std::string &real, const std::string &skin, const std::string &skel,
                     const std::string &motn)
{
    return "; character description\nREAL = " + real + "\nSKIN = " + skin + "\nSKEL = " + skel + "\nMOTN = " + motn +
           "\n";
}

bool write_bytes(const std::string &path, const Bytes &bytes)
{
    // Binary mode keeps the C library from translating newline bytes, which would corrupt the data
    // on Windows.
    FILE *fp = fopen(path.c_str(), "wb");
    if (!fp) return false;
    bool ok = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), fp) == bytes.size();
    // fclose comes first so that the file is closed even after a failed write. Its result matters
    // because buffered bytes may only reach the disk then.
    return fclose(fp) == 0 && ok;
}

bool write_text(const std::string &path, const std::string &text)
{
    return write_bytes(path, Bytes(text.begin(), text.end()));
}
