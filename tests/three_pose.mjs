// A .glb loaded with three.js's GLTFLoader, as a web page would, and posed
// by three.js's own skinning: the part that the scripts printing what
// three.js makes of an export (tests/export/pose_three.mjs) and of a
// Blender model (tests/import/pose_times.mjs) have in common, so that both
// hold the importer and the exporter against the same walk.
import fs from 'fs';
import path from 'path';
import { pathToFileURL } from 'url';

// Loads the file with the three package of the folder modules and calls
// loaded(THREE, gltf). Textures are not decoded (there is no browser here):
// each comes back as an empty texture that records which glTF texture it
// stands for. A file three.js cannot load (or a failure of loaded, which
// GLTFLoader reports the same way) ends the process with status 1.
export async function gltfLoad(modules, file, loaded) {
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
    loader.parse(
        bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength),
        '',
        (gltf) => loaded(THREE, gltf),
        (error) => {
            console.error(`three.js could not load ${file}: ${error}`);
            process.exit(1);
        });
}

// Every vertex of every mesh, in world space, in a fixed order: skinned
// meshes through three.js's skinning, the others through the node tree.
export function worldPositions(THREE, scene, meshes) {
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

// Per animation, played alone, the positions at each of times(clip):
// [{ clip, poses }] in the file's order.
export function clipPoses(THREE, gltf, meshes, times) {
    const mixer = new THREE.AnimationMixer(gltf.scene);
    const out = [];
    for (const clip of gltf.animations) {
        const action = mixer.clipAction(clip);
        action.play();
        const poses = [];
        for (const time of times(clip)) {
            mixer.setTime(time);
            poses.push(worldPositions(THREE, gltf.scene, meshes));
        }
        action.stop();
        out.push({ clip, poses });
    }
    return out;
}
