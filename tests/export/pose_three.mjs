// Loads a .glb with three.js's GLTFLoader, as a web page would, and prints
// as JSON where three.js puts the character node (the model's origin) and
// every vertex: in the rest pose and at every key of every animation, the skinned meshes through three.js's own skinning
// and the line meshes through their place in the node tree. Textures are
// not decoded (there is no browser here): each comes back as an empty
// texture that records which glTF texture it stands for.
//
//   node pose_three.mjs <folder holding the three package> file.glb
import fs from 'fs';
import path from 'path';
import { pathToFileURL } from 'url';

const [modules, file] = process.argv.slice(2);
const THREE = await import(pathToFileURL(path.join(modules, 'three/build/three.module.js')).href);
const { GLTFLoader } = await import(
    pathToFileURL(path.join(modules, 'three/examples/jsm/loaders/GLTFLoader.js')).href);

const bytes = fs.readFileSync(file);
const loader = new GLTFLoader();
loader.register(() => ({
    name: 'texture_stand_in',
    loadTexture(index) {
        const texture = new THREE.Texture();
        texture.userData.gltfTexture = index;
        return Promise.resolve(texture);
    },
}));

function limbOf(object) {
    // GLTFLoader turns the node name "limb 3" into "limb_3".
    const m = /^limb_(\d+)$/.exec(object.name);
    return m ? Number(m[1]) : -1;
}

// Every vertex of every mesh, in world space, in a fixed order.
function positions(scene, meshes) {
    scene.updateMatrixWorld(true);
    const out = [];
    const v = new THREE.Vector3();
    for (const mesh of meshes) {
        const attribute = mesh.geometry.attributes.position;
        for (let i = 0; i < attribute.count; i++) {
            v.fromBufferAttribute(attribute, i);
            if (mesh.isSkinnedMesh) mesh.applyBoneTransform(i, v);
            v.applyMatrix4(mesh.matrixWorld);
            out.push(v.x, v.y, v.z);
        }
    }
    return out;
}

loader.parse(
    bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength),
    '',
    (gltf) => {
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
        const rest = positions(scene, meshes);
        const mixer = new THREE.AnimationMixer(scene);
        const animations = [];
        for (const clip of gltf.animations) {
            const action = mixer.clipAction(clip);
            action.play();
            const keys = [];
            for (const time of clip.tracks[0].times) {
                mixer.setTime(time);
                keys.push(positions(scene, meshes));
            }
            action.stop();
            animations.push({ name: clip.name, times: Array.from(clip.tracks[0].times), keys });
        }
        // Where the character node puts the model's origin.
        const character = scene.getObjectByName('character');
        const origin = character ? character.position.toArray() : [0, 0, 0];
        process.stdout.write(JSON.stringify({ objects, limbs: vertices, rest, animations, origin }));
    },
    (error) => {
        console.error(`three.js could not load ${file}: ${error}`);
        process.exit(1);
    });
