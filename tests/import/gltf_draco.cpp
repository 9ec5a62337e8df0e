/*
 * Encodes the column's sides with Draco and rewires a copy of the model's JSON so that the first
 * primitive reads them from the compressed bytes. The mesh is built and encoded first; its
 * attribute ids and face count then go into the document, so it has to live until the end. Both
 * primitives share accessors at the start, so the cap gets its copies before those of the sides
 * lose their buffer views.
 */
#include "tests/import/gltf_draco.h"

#include <draco/compression/encode.h>
#include <draco/mesh/mesh.h>

// The column's vertices and its sides' faces as a Draco mesh, with the ids
// of its position, joint and weight attributes.
struct DracoColumn {
    draco::Mesh mesh;
    // Indices for mesh.attribute(), not the unique ids that the glTF extension refers to; those
    // are read from the attributes at the end.
    int position, joints, weights;
    size_t faces;
};

static void draco_column_build(const TestModel &tm, const TestModelShape &shape, DracoColumn *column)
{
    const size_t n = tm.vertices.size();
    draco::Mesh &mesh = column->mesh;
    mesh.set_num_points((uint32_t)n);
    auto attribute = [&](draco::GeometryAttribute::Type type, int components, draco::DataType data, int size) {
        draco::GeometryAttribute a;
        a.Init(type, nullptr, (int8_t)components, data, false, size * components, 0);
        // The identity mapping makes point v use value v in each attribute, so one index serves
        // position, joints and weights.
        return mesh.AddAttribute(a, true, (uint32_t)n);
    };
    int pos = column->position = attribute(draco::GeometryAttribute::POSITION, 3, draco::DT_FLOAT32, 4);
    int jts = column->joints = attribute(draco::GeometryAttribute::GENERIC, 4, draco::DT_UINT8, 1);
    int wts = column->weights = attribute(draco::GeometryAttribute::GENERIC, 4, draco::DT_FLOAT32, 4);
    for (size_t v = 0; v < n; v++) {
        const TestModelVertex &tv = tm.vertices[v];
        float p[3] = {(float)tv.position.x, (float)tv.position.y, (float)tv.position.z};
        uint8_t j[4] = {(uint8_t)tv.joints[0], (uint8_t)tv.joints[1], 0, 0};
        float w[4] = {(float)tv.weights[0], (float)tv.weights[1], 0, 0};
        mesh.attribute(pos)->SetAttributeValue(draco::AttributeValueIndex((uint32_t)v), p);
        mesh.attribute(jts)->SetAttributeValue(draco::AttributeValueIndex((uint32_t)v), j);
        mesh.attribute(wts)->SetAttributeValue(draco::AttributeValueIndex((uint32_t)v), w);
    }
    int per_ring = shape.segments + 1;
    column->faces = 0;
    for (int r = 0; r + 1 < shape.rings; r++)
        for (int k = 0; k < shape.segments; k++) {
            // With 8 segments a ring has 9 points, so r = 1, k = 2 gives a = 11, b = 12, c = 21, d
            // = 20, split along a-c.
            uint32_t a = r * per_ring + k, b = a + 1, c = b + per_ring, d = a + per_ring;
            mesh.AddFace({draco::PointIndex(a), draco::PointIndex(b), draco::PointIndex(c)});
            mesh.AddFace({draco::PointIndex(a), draco::PointIndex(c), draco::PointIndex(d)});
            column->faces += 2;
        }
}

bool test_model_draco(const TestModel &tm, const TestModelShape &shape, GltfModel *out)
{
    DracoColumn column;
    draco_column_build(tm, shape, &column);
    draco::Encoder encoder;
    // Sequential encoding keeps the order of points and faces, which Draco's edgebreaker method
    // may change.
    encoder.SetEncodingMethod(draco::MESH_SEQUENTIAL_ENCODING);
    draco::EncoderBuffer encoded;
    if (!encoder.EncodeMeshToBuffer(column.mesh, &encoded).ok()) return false;

    GltfModel g = tm.gltf;
    nlohmann::json &doc = g.doc;
    // Both refer into the primitives array, which must not grow while they are in use.
    nlohmann::json &sides = doc["meshes"][0]["primitives"][0], &cap = doc["meshes"][0]["primitives"][1];
    for (const char *name : {"POSITION", "JOINTS_0", "WEIGHTS_0"}) {
        doc["accessors"].push_back(doc["accessors"][cap["attributes"][name].get<int>()]);
        cap["attributes"][name] = doc["accessors"].size() - 1;
    }
    sides["attributes"].erase("TEXCOORD_0");
    for (const char *name : {"POSITION", "JOINTS_0", "WEIGHTS_0"})
        doc["accessors"][sides["attributes"][name].get<int>()].erase("bufferView");
    doc["accessors"][sides["indices"].get<int>()].erase("bufferView");
    // Three indices a face: 9 rings of 8 segments give 128 faces and a count of 384.
    doc["accessors"][sides["indices"].get<int>()]["count"] = 3 * column.faces;
    while (g.bin.size() % 4) g.bin.push_back(0);
    // The offset is the buffer's size before the encoded bytes are appended, so this has to come
    // before the insert.
    doc["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", g.bin.size()}, {"byteLength", encoded.size()}});
    g.bin.insert(g.bin.end(), (const uint8_t *)encoded.data(), (const uint8_t *)encoded.data() + encoded.size());
    const draco::Mesh &mesh = column.mesh;
    sides["extensions"] = {{"KHR_draco_mesh_compression",
                            {{"bufferView", doc["bufferViews"].size() - 1},
                             {"attributes",
                              {{"POSITION", mesh.attribute(column.position)->unique_id()},
                               {"JOINTS_0", mesh.attribute(column.joints)->unique_id()},
                               {"WEIGHTS_0", mesh.attribute(column.weights)->unique_id()}}}}}};
    doc["extensionsUsed"] = {"KHR_draco_mesh_compression"};
    // Required as well as used, since the sides' accessors no longer have plain data to fall back
    // on.
    doc["extensionsRequired"] = {"KHR_draco_mesh_compression"};
    *out = g;
    return true;
}
