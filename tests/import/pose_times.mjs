// Loads a .glb with three.js's GLTFLoader, as a web page would, and prints
// as JSON every vertex of every mesh in world space (three.js's own skinning
// for skinned meshes, the node tree for the rest): in the rest pose, and for
// every animation at 0, step, 2 step, ... up to its duration.
//
//   node pose_times.mjs <folder holding the three package> file.glb step
import fs from 'fs';
import path from 'path';
import { pathToFileURL } from 'url';

const [modules, file, stepText] = process.argv.slice(2);
const step = Number(stepText);
const THREE = await import(pathToFileURL(path.join(modules, 'three/build/three.module.js')).href);
const { GLTFLoader } = await import(
    pathToFileURL(path.join(modules, 'three/examples/jsm/loaders/GLTFLoader.js')).href);

const bytes = fs.readFileSync(file);
const loader = new GLTFLoader();
// Textures are not decoded (there is no browser here).
loader.register(() => ({
    name: 'texture_stand_in',
    loadTexture() {
        return Promise.resolve(new THREE.Texture());
    },
}));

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
            if (o.isMesh) meshes.push(o);
        });
        const rest = positions(scene, meshes);
        const mixer = new THREE.AnimationMixer(scene);
        const animations = [];
        for (const clip of gltf.animations) {
            const action = mixer.clipAction(clip);
            action.play();
            const poses = [];
            // A pose at the clip's end is its first again (the motions loop).
            const count = Math.max(1, Math.round(clip.duration / step));
            for (let k = 0; k < count; k++) {
                mixer.setTime(k * step);
                poses.push(positions(scene, meshes));
            }
            action.stop();
            animations.push({ name: clip.name, duration: clip.duration, poses });
        }
        process.stdout.write(JSON.stringify({ rest, animations }));
    },
    (error) => {
        console.error(`three.js could not load ${file}: ${error}`);
        process.exit(1);
    });
