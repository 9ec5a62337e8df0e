// Loads a .glb with three.js's GLTFLoader, as a web page would, and prints
// as JSON where three.js puts the character node (the model's origin) and
// every vertex: in the rest pose and at every key of every animation, the skinned meshes through three.js's own skinning
// and the line meshes through their place in the node tree. Textures are
// not decoded (there is no browser here): each comes back as an empty
// texture that records which glTF texture it stands for.
//
//   node pose_three.mjs <folder holding the three package> file.glb
import { clipPoses, gltfLoad, worldPositions } from '../three_pose.mjs';

const [modules, file] = process.argv.slice(2);

await gltfLoad(modules, file, (THREE, gltf) => {
    // Limb i is the export's node i, the one whose extras hold its length
    // (joints are named after the limbs, which need not be unique or set).
    const limbOf = (object) => {
        const node = gltf.parser.associations.get(object)?.nodes;
        return node !== undefined && gltf.parser.json.nodes[node].extras?.talvo_length !== undefined ? node : -1;
    };
    const scene = gltf.scene;
    const meshes = [];
    scene.traverse((o) => {
        if (o.isMesh || o.isLine || o.isLineSegments) meshes.push(o);
    });
    // Per vertex: the limb it moves with and how three.js draws its mesh.
    const vertices = [];
    const objects = [];
    for (const mesh of meshes) {
        const material = mesh.material;
        objects.push({
            name: mesh.name,
            kind: mesh.isSkinnedMesh ? 'skinned' : mesh.isLineSegments ? 'lines' : mesh.type,
            material: material.type,
            textured: Boolean(material.map),
            limb: mesh.isSkinnedMesh ? -1 : limbOf(mesh.parent),
        });
        const count = mesh.geometry.attributes.position.count;
        const skinIndex = mesh.geometry.attributes.skinIndex;
        for (let i = 0; i < count; i++)
            vertices.push(mesh.isSkinnedMesh ? limbOf(mesh.skeleton.bones[skinIndex.getX(i)]) : limbOf(mesh.parent));
    }
    const rest = worldPositions(THREE, scene, meshes);
    // At every key of the clip, as its first track times them.
    const animations = clipPoses(THREE, gltf, meshes, (clip) => clip.tracks[0].times).map(({ clip, poses }) => ({
        name: clip.name,
        times: Array.from(clip.tracks[0].times),
        keys: poses,
    }));
    // Where the character node puts the model's origin.
    const character = scene.getObjectByName('character');
    const origin = character ? character.position.toArray() : [0, 0, 0];
    process.stdout.write(JSON.stringify({ objects, limbs: vertices, rest, animations, origin }));
});
