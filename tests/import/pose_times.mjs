// Loads a .glb with three.js's GLTFLoader, as a web page would, and prints
// as JSON every vertex of every mesh in world space (three.js's own skinning
// for skinned meshes, the node tree for the rest): in the rest pose, and for
// every animation at 0, step, 2 step, ... up to its duration.
//
//   node pose_times.mjs <folder holding the three package> file.glb step
import { clipPoses, gltfLoad, worldPositions } from '../three_pose.mjs';

const [modules, file, stepText] = process.argv.slice(2);
const step = Number(stepText);

// A pose at the clip's end is its first again (the motions loop).
function sampleTimes(clip) {
    const count = Math.max(1, Math.round(clip.duration / step));
    return Array.from({ length: count }, (_, k) => k * step);
}

await gltfLoad(modules, file, (THREE, gltf) => {
    const meshes = [];
    gltf.scene.traverse((o) => {
        if (o.isMesh) meshes.push(o);
    });
    const rest = worldPositions(THREE, gltf.scene, meshes);
    const animations = clipPoses(THREE, gltf, meshes, sampleTimes).map(({ clip, poses }) => ({
        name: clip.name,
        duration: clip.duration,
        poses,
    }));
    process.stdout.write(JSON.stringify({ rest, animations }));
});
