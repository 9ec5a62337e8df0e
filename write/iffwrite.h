// Writer of the character formats: IFF chunks and nested FORMs whose sizes
// and pad bytes are computed, and builders for the records of each file.
// The importer and the demo character's writer write their files with it;
// tests and fuzz seeds build their fixtures with it.
//
//   IffWriter w;
//   iffw_form_begin(&w, "SKIN");
//   iffw_chunk(&w, "LINK", links, sizeof links);
//   iffw_form_end(&w);
//   write_bytes("skin.iff", w.out);
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "iff/eor.h"
#include "iff/mtn.h"
#include "iff/skl.h"

typedef std::vector<uint8_t> Bytes;

struct IffWriter {
    Bytes out;
    std::vector<size_t> open; // offsets of the size fields of open forms and chunks
};

// FORM, a size patched at the end, the type.
void iffw_form_begin(IffWriter *w, const char *type);
// Patches the open form's size (type and chunks); a pad byte follows an odd size.
void iffw_form_end(IffWriter *w);
// tag, big-endian size, data, and a pad byte after odd-sized data.
void iffw_chunk(IffWriter *w, const char *tag, const void *data, size_t size);
// A chunk written piece by piece with iffw_put*, closed by iffw_chunk_end.
void iffw_chunk_begin(IffWriter *w, const char *tag);
void iffw_chunk_end(IffWriter *w);
void iffw_put(IffWriter *w, const void *data, size_t size);
void iffw_put_u8(IffWriter *w, uint8_t value);
void iffw_put_i16(IffWriter *w, int16_t value); // little-endian
void iffw_put_be32(IffWriter *w, uint32_t value);

// Shape files.
struct TextureRecord {
    std::string name;   // up to 8 characters
    int16_t width;
    int16_t height;
    Bytes bitmap;       // width x height palette indices, first row first
    bool txma = false;  // store as TXMA (an unused i16 and 3 trailing bytes) instead of TXMP
};

struct ShapeRecords {
    std::string name; // up to 8 characters; no INFO chunk when empty
    std::vector<Vertex> vertices;
    std::vector<LineFace> lines;
    std::vector<TrisFace> tris;
    std::vector<QuadFace> quads;
    std::vector<TrisMap> tris_maps;
    std::vector<QuadMap> quad_maps;
    std::vector<TextureRecord> textures; // one TXMS form, INFO counts (size, 0)
};

LineFace line_face(int a, int b);
TrisFace tris_face(int a, int b, int c);
QuadFace quad_face(int a, int b, int c, int d);
TrisMap tris_map(int face, int texture, TexCoord c1, TexCoord c2, TexCoord c3);
QuadMap quad_map(int face, int texture, TexCoord c1, TexCoord c2, TexCoord c3, TexCoord c4);

// FORM REAL [INFO] FORM APPR FORM POLY VERT [FORM LINE] [FORM TRIS] [FORM QUAD] [FORM TXMS].
Bytes real_file(const ShapeRecords &shape);

// Skeleton files.
Limb make_limb(int parent, int length, int offset_x = 0, int offset_y = 0, int offset_z = 0);
void limb_skel_angle(Limb *limb, uint8_t x, uint8_t y, uint8_t z);
void limb_pose_angle(Limb *limb, uint8_t x, uint8_t y, uint8_t z);
// FORM SKEL VERS(2) LIMB.
Bytes skel_file(const std::vector<Limb> &limbs);

// Skin files: FORM SKIN LINK.
Bytes skin_file(const std::vector<int16_t> &limb_of_vertex);

// Motion files.
struct MotionRecord {
    std::string name;
    int limbs = 0;
    int poses = 0;
    Bytes angles;            // 3 x limbs x poses, in the file's plane order
    Bytes deltas;            // 18 x poses; zeros when empty
    bool pose_chunk = false; // POSE records instead of a PRLE chunk
};

MotionRecord motion_record(const std::string &name, int limbs, int poses);
// The angle byte of limb l in pose p in plane k (0 X, 1 Y, 2 Z).
uint8_t &motion_angle(MotionRecord &motion, int plane, int limb, int pose);
// Run-length packing of the angle planes: repeat runs for 3 or more equal
// bytes, literal runs otherwise.
Bytes prle_pack(const uint8_t *data, size_t size);
// FORM MOTN, and per motion a MOTN header and a PRLE or POSE chunk.
Bytes motn_file(const std::vector<MotionRecord> &motions);

// A description naming the four files, one "KEY = value" line each.
std::string bed_text(const std::string &real, const std::string &skin, const std::string &skel,
                     const std::string &motn);

// Writes the bytes (or text) to path; false if the file cannot be written.
bool write_bytes(const std::string &path, const Bytes &bytes);
bool write_text(const std::string &path, const std::string &text);
